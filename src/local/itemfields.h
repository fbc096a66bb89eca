// An item's fields as scripts name them: the form fields of a login, the top-level details such
// as a password item's password, and the fields of its sections, each with the name a script
// asks for and the name of the environment variable `run` gives it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "local/fwd.h"

namespace lmr::local {

// One field of an item's details. Views into the item's details: valid while it lives
// unchanged.
struct ItemField {
  // A form field's designation, a section field's title, a top-level detail's key.
  std::string_view Label;
  // A form field's or section field's name; a top-level detail's key.
  std::string_view Name;
  std::string_view Value;
  enum Kind { kForm, kDetail, kSection } Where = kForm;
};

// The fields of the item's details whose values are text, in the item's own order: the form
// fields ("fields"), the top-level details ("notesPlain", "password"), then each section's
// fields.
std::vector<ItemField> FieldsOf(const DecryptedVaultItem& item);

// The field that `name` names, compared without regard to case: first the form fields by
// designation, then by name, then the top-level details, then the section fields by title, then
// by name; the first match in the item's order wins. nullptr when none does (an empty name never
// does).
const ItemField* FindField(std::span<const ItemField> fields, std::string_view name);

// The environment variable for a field: its label (its name when the label is empty)
// upper-cased, each run of characters other than A-Z and 0-9 made one "_", and a leading digit
// preceded by "_". Empty for a field with neither label nor name.
std::string VariableName(const ItemField& field);

// Overwrites every text in the item's details in place, so that a process about to be replaced
// by another program leaves no copy of them behind; the views of FieldsOf then read zeros.
void WipeDetails(DecryptedVaultItem& item);

}  // namespace lmr::local
