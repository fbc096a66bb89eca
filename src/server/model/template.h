// Item categories as the service defines them: each template lists a category's sections and
// fields, and turns into the empty item body that users fill in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "server/model/item.h"
#include "util/time.h"

namespace lmr::model {

struct InputTraits {
  std::string Keyboard;
  std::string Autocapitalization;
  std::string Autocorrection;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("keyboard", &InputTraits::Keyboard, json::kOmitEmpty),
        json::Field("autocapitalization", &InputTraits::Autocapitalization, json::kOmitEmpty),
        json::Field("autocorrection", &InputTraits::Autocorrection, json::kOmitEmpty));
  }
};

struct FieldAttributes {
  std::string Guarded;
  std::string ClipboardFilter;
  std::string Generate;
  std::string Multiline;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("guarded", &FieldAttributes::Guarded, json::kOmitEmpty),
        json::Field("clipboardFilter", &FieldAttributes::ClipboardFilter, json::kOmitEmpty),
        json::Field("generate", &FieldAttributes::Generate, json::kOmitEmpty),
        json::Field("multiline", &FieldAttributes::Multiline, json::kOmitEmpty));
  }
};

// One field of a template.
struct Field {
  std::string Name;
  std::string Type;
  std::string Width;
  std::string IsUsername;
  std::vector<std::string> MenuItems;
  model::InputTraits InputTraits;
  FieldAttributes Attributes;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("name", &Field::Name), json::Field("type", &Field::Type),
                        json::Field("width", &Field::Width, json::kOmitEmpty),
                        json::Field("isUsername", &Field::IsUsername, json::kOmitEmpty),
                        json::Field("menuitems", &Field::MenuItems, json::kOmitEmpty),
                        json::Field("inputTraits", &Field::InputTraits),
                        json::Field("attributes", &Field::Attributes));
  }
};

// One section of a template.
struct Content {
  std::string Set;  // the section's name
  std::string Title;
  std::string Disclosed;
  std::vector<Field> Fields;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("set", &Content::Set), json::Field("title", &Content::Title),
                        json::Field("disclosed", &Content::Disclosed),
                        json::Field("fields", &Content::Fields));
  }
};

struct TemplateIcons {
  std::string Source;
  std::string Detail;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("source", &TemplateIcons::Source),
                        json::Field("detail", &TemplateIcons::Detail));
  }
};

struct Localization {
  std::map<std::string, std::string> En;  // the template's English strings

  static constexpr auto JsonFields() { return json::Fields(json::Field("en", &Localization::En)); }
};

struct TemplateAttrs {
  std::string UUID;
  std::string Localized;
  std::string Subtitle;
  std::string Hidden;
  std::string Availability;
  TemplateIcons Icons;
  std::vector<Content> Contents;
  model::Localization Localization;

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("uuid", &TemplateAttrs::UUID),
                        json::Field("localized", &TemplateAttrs::Localized),
                        json::Field("subtitle", &TemplateAttrs::Subtitle),
                        json::Field("hidden", &TemplateAttrs::Hidden),
                        json::Field("availability", &TemplateAttrs::Availability),
                        json::Field("icons", &TemplateAttrs::Icons),
                        json::Field("contents", &TemplateAttrs::Contents),
                        json::Field("localization", &TemplateAttrs::Localization));
  }
};

struct Template {
  std::string UUID;
  Time CreatedAt;
  Time UpdatedAt;
  std::string State;
  std::string SingularName;
  std::string PluralName;
  std::string Icon;
  std::string SourceIcon;
  std::int64_t ActiveItemCount = 0;
  std::int64_t Version = 0;
  TemplateAttrs Attrs;

  static constexpr auto JsonFields() {
    return json::Fields(
        json::Field("uuid", &Template::UUID), json::Field("createdAt", &Template::CreatedAt),
        json::Field("updatedAt", &Template::UpdatedAt), json::Field("state", &Template::State),
        json::Field("singularName", &Template::SingularName),
        json::Field("pluralName", &Template::PluralName), json::Field("icon", &Template::Icon),
        json::Field("sourceIcon", &Template::SourceIcon),
        json::Field("activeItemCount", &Template::ActiveItemCount),
        json::Field("version", &Template::Version), json::Field("attrs", &Template::Attrs));
  }

  // The English string of `key`; empty when the template has none.
  std::string Localized(const std::string& key) const;
  // The display name: the English "__title__" when not empty, else the singular name.
  std::string Name() const;
};

// Lower-case template name to template UUID.
using ItemTypeMap = std::map<std::string, std::string>;

struct Templates {
  std::int64_t Version = 0;
  std::vector<Template> List;
  std::optional<ItemTypeMap> itemTypeMap;  // built on first lookup; never serialised

  static constexpr auto JsonFields() {
    return json::Fields(json::Field("version", &Templates::Version),
                        json::Field("templates", &Templates::List));
  }

  // The lookup map, built from the list on first use; of two names equal in lower case the
  // later template wins.
  const ItemTypeMap& TypeMap();
  // The template whose display name equals `name` in lower case, or none.
  std::optional<Template> TemplateWithName(std::string_view name);
  // An empty body for the named category, one section per template section; none for an
  // unknown name.
  std::optional<LmrItem> LmrItemFromTemplateName(std::string_view name);
};

// The empty body shape of a template: login fields for the template mapped from "login", a
// password for the one mapped from "password", notes and sections for every other.
LmrItem LmrItemFromTemplateUUID(std::string_view uuid, const ItemTypeMap& types);

}  // namespace lmr::model

LMR_JSON_CODEC(lmr::model::InputTraits);
LMR_JSON_CODEC(lmr::model::FieldAttributes);
LMR_JSON_CODEC(lmr::model::Field);
LMR_JSON_CODEC(lmr::model::Content);
LMR_JSON_CODEC(lmr::model::TemplateIcons);
LMR_JSON_CODEC(lmr::model::Localization);
LMR_JSON_CODEC(lmr::model::TemplateAttrs);
LMR_JSON_CODEC(lmr::model::Template);
LMR_JSON_CODEC(lmr::model::Templates);
