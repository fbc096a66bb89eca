/*
 * Looks up item templates by display name and builds the empty item body for a category. The
 * lower-cased name leads through a cached map to a UUID, the UUID picks the template from the
 * list, and the same map then decides the body's shape. Since the map is built once, the list must
 * be filled before the first lookup.
 */
#include "server/model/template.h"

#include "json/codec.h"
#include "text/unicode.h"

namespace lmr::model {

namespace {

bool MapsTo(const ItemTypeMap& types, const std::string& name, std::string_view uuid) {
  auto it = types.find(name);
  return it != types.end() && it->second == uuid;
}

}  // namespace

std::string Template::Localized(const std::string& key) const {
  const auto& en = Attrs.Localization.En;
  auto it = en.find(key);
  return it == en.end() ? std::string() : it->second;
}

std::string Template::Name() const {
  std::string title = Localized("__title__");
  return title.empty() ? SingularName : title;
}

const ItemTypeMap& Templates::TypeMap() {
  if (!itemTypeMap) {
    // Filled in a local first, so an exception midway leaves the cache unset instead of half
    // built.
    ItemTypeMap types;
    // Plain assignment overwrites, which is what lets the later of two equal names win; emplace
    // would keep the first.
    for (const auto& t : List) types[text::ToLower(t.Name())] = t.UUID;
    itemTypeMap = std::move(types);
  }
  return *itemTypeMap;
}

std::optional<Template> Templates::TemplateWithName(std::string_view name) {
  const ItemTypeMap& types = TypeMap();
  auto it = types.find(text::ToLower(name));
  if (it == types.end()) return std::nullopt;
  // The map yields only a UUID, so the record itself comes from a scan, and the caller gets a
  // copy.
  for (const auto& t : List) {
    if (t.UUID == it->second) return t;
  }
  return std::nullopt;
}

LmrItem LmrItemFromTemplateUUID(std::string_view uuid, const ItemTypeMap& types) {
  if (MapsTo(types, "login", uuid)) {
    LoginItem login;
    login.Fields = {LoginField{"", "username", "T", "username"},
                    LoginField{"", "password", "P", "password"}};
    return login;
  }
  if (MapsTo(types, "password", uuid)) return PasswordItem{};
  return CustomItem{};
}

std::optional<LmrItem> Templates::LmrItemFromTemplateName(std::string_view name) {
  auto found = TemplateWithName(name);
  if (!found) return std::nullopt;
  LmrItem item = LmrItemFromTemplateUUID(found->UUID, TypeMap());
  for (const auto& content : found->Attrs.Contents) {
    // The title is a localized string keyed by the section name: "main" is looked up as
    // "set.main". A missing string leaves the title empty.
    LmrSection section{found->Localized("set." + content.Set), content.Set, {}};
    for (const auto& f : content.Fields) {
      section.Fields.push_back(LmrField{f.Type, f.Name, "", found->Localized(f.Name), {}});
    }
    AddSection(item, std::move(section));
  }
  return item;
}

}  // namespace lmr::model

LMR_JSON_CODEC_DEFINE(lmr::model::InputTraits);
LMR_JSON_CODEC_DEFINE(lmr::model::FieldAttributes);
LMR_JSON_CODEC_DEFINE(lmr::model::Field);
LMR_JSON_CODEC_DEFINE(lmr::model::Content);
LMR_JSON_CODEC_DEFINE(lmr::model::TemplateIcons);
LMR_JSON_CODEC_DEFINE(lmr::model::Localization);
LMR_JSON_CODEC_DEFINE(lmr::model::TemplateAttrs);
LMR_JSON_CODEC_DEFINE(lmr::model::Template);
LMR_JSON_CODEC_DEFINE(lmr::model::Templates);
