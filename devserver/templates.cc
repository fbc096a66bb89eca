/*
 * Holds a constant table of item categories and turns it into the JSON text that clients fetch.
 * The table nests three levels, category, section and field, and its order is the order of the
 * output. For one category the code walks the sections and fields once, filling two places side by
 * side: the list of contents and a flat map of English titles. Keyboard, capitalization and
 * guarding hints are not in the table but are worked out from a field's type. Only the table and
 * one parsed timestamp outlive a call; both are built on first use, and the list itself is built
 * anew per call.
 */
#include "templates.h"

#include <vector>

#include "json/codec.h"
#include "json/json.h"
#include "server/model/template.h"
#include "util/time.h"

namespace lmr::devserver {
namespace {

// Field types.
constexpr const char* kText = "string";
// The type that changes the most in TemplateField: it turns off capitalization and correction,
// sets the guarded flag and may set the generate flag. A field typed as plain text gets none of
// these.
constexpr const char* kSecret = "concealed";
constexpr const char* kEmail = "email";
constexpr const char* kURL = "URL";
constexpr const char* kDate = "date";
constexpr const char* kMonthYear = "monthYear";
constexpr const char* kPhone = "phone";
constexpr const char* kMenu = "menu";
constexpr const char* kAddress = "address";
constexpr const char* kNumber = "number";
constexpr const char* kCardNumber = "creditCardNumber";

// One row of the table, filled by position, so the order of the members must not change without
// changing the rows. The name doubles as the key of the title in the localization map, and type
// must be one of the constants above for TemplateField to derive its hints.
struct FieldSpec {
  const char* name;
  const char* type;
  const char* title;
  // The empty default lets a row stop after the title. TemplateField copies the choices whatever
  // the type is, so a list given to a field that is not a menu would be sent too.
  std::vector<const char*> menu = {};
};

// The set value is used twice: as the section's own name and, behind a "set." prefix, as the key
// of its title in the localization map.
struct SectionSpec {
  const char* set;
  const char* title;  // empty for the untitled first section
  std::vector<FieldSpec> fields;
};

// Holds pointers to string literals, which live as long as the program, so nothing here has to be
// freed. An empty section list is valid: the secure note has one and yields a template without
// contents.
struct TemplateSpec {
  const char* uuid;
  const char* singular;
  const char* plural;
  // A base name without extension, from which MakeTemplate forms three file names: "login" gives
  // "login.png", "login.svg" and "login-detail.svg".
  const char* icon;
  std::vector<SectionSpec> sections;
};

// The function-local static is built by the first call, safely even if several threads arrive at
// once, and later calls get the same object by reference. The uuids are also written out as
// constants in the header, and nothing ties the two together: changing "105" here means changing
// kMembershipTemplate as well.
const std::vector<TemplateSpec>& Specs() {
  static const std::vector<TemplateSpec> specs = {
      {"001",
       "Login",
       "Logins",
       "login",
       {{"otp", "One-Time Password", {{"TOTP_login", kSecret, "one-time password"}}}}},
      {"002",
       "Credit Card",
       "Credit Cards",
       "credit-card",
       {{"main",
         "",
         {{"cardholder", kText, "cardholder name"},
          {"type", kMenu, "type", {"Visa", "Mastercard", "American Express", "Discover", "JCB"}},
          {"ccnum", kCardNumber, "number"},
          {"cvv", kSecret, "verification number"},
          {"expiry", kMonthYear, "expiry date"},
          {"validFrom", kMonthYear, "valid from"}}},
        {"contactInfo",
         "Contact Information",
         {{"bank", kText, "issuing bank"},
          {"phoneLocal", kPhone, "phone (local)"},
          {"phoneTollFree", kPhone, "phone (toll free)"},
          {"phoneIntl", kPhone, "phone (intl)"},
          {"website", kURL, "website"}}},
        {"details",
         "Additional Details",
         {{"pin", kSecret, "PIN"},
          {"creditLimit", kText, "credit limit"},
          {"cashLimit", kText, "cash withdrawal limit"},
          {"interest", kText, "interest rate"}}}}},
      {"003", "Secure Note", "Secure Notes", "secure-note", {}},
      {"004",
       "Identity",
       "Identities",
       "identity",
       {{"name",
         "Identification",
         {{"firstname", kText, "first name"},
          {"initial", kText, "initial"},
          {"lastname", kText, "last name"},
          {"sex", kMenu, "sex", {"female", "male", "other"}},
          {"birthdate", kDate, "birth date"},
          {"occupation", kText, "occupation"},
          {"company", kText, "company"},
          {"department", kText, "department"},
          {"jobtitle", kText, "job title"}}},
        {"address",
         "Address",
         {{"address", kAddress, "address"},
          {"defphone", kPhone, "default phone"},
          {"homephone", kPhone, "home"},
          {"cellphone", kPhone, "mobile"},
          {"busphone", kPhone, "business"}}},
        {"internet",
         "Internet Details",
         {{"username", kText, "username"},
          {"reminderq", kText, "reminder question"},
          {"remindera", kSecret, "reminder answer"},
          {"email", kEmail, "email"},
          {"website", kURL, "website"}}}}},
      {"005", "Password", "Passwords", "password", {}},
      {"006", "Document", "Documents", "document", {}},
      {"101",
       "Bank Account",
       "Bank Accounts",
       "bank-account",
       {{"main",
         "",
         {{"bankName", kText, "bank name"},
          {"owner", kText, "name on account"},
          {"accountType", kMenu, "type", {"savings", "checking", "line of credit", "other"}},
          {"routingNo", kText, "routing number"},
          {"accountNo", kText, "account number"},
          {"swift", kText, "SWIFT"},
          {"iban", kText, "IBAN"},
          {"telephonePin", kSecret, "PIN"}}},
        {"branchInfo",
         "Branch Information",
         {{"branchPhone", kPhone, "phone"}, {"branchAddress", kAddress, "address"}}}}},
      {"102",
       "Database",
       "Databases",
       "database",
       {{"main",
         "",
         {{"database_type",
           kMenu,
           "type",
           {"db2", "filemaker", "msaccess", "mssql", "mysql", "oracle", "postgresql", "sqlite",
            "other"}},
          {"hostname", kText, "server"},
          {"port", kNumber, "port"},
          {"database", kText, "database"},
          {"username", kText, "username"},
          {"password", kSecret, "password"},
          {"sid", kText, "SID"},
          {"alias", kText, "alias"},
          {"options", kText, "connection options"}}}}},
      {"103",
       "Driver License",
       "Driver Licenses",
       "driver-license",
       {{"main",
         "",
         {{"fullname", kText, "full name"},
          {"address", kAddress, "address"},
          {"birthdate", kDate, "date of birth"},
          {"sex", kMenu, "sex", {"female", "male", "other"}},
          {"height", kText, "height"},
          {"number", kText, "number"},
          {"class", kText, "license class"},
          {"conditions", kText, "conditions / restrictions"},
          {"state", kText, "state"},
          {"country", kText, "country"},
          {"expiry_date", kMonthYear, "expiry date"}}}}},
      {"104",
       "Email Account",
       "Email Accounts",
       "email-account",
       {{"main",
         "",
         {{"pop_type", kMenu, "type", {"IMAP", "POP3"}},
          {"pop_username", kText, "username"},
          {"pop_server", kText, "server"},
          {"pop_port", kNumber, "port number"},
          {"pop_password", kSecret, "password"},
          {"pop_security", kMenu, "security", {"None", "SSL", "TLS"}}}},
        {"smtp",
         "SMTP",
         {{"smtp_server", kText, "SMTP server"},
          {"smtp_port", kNumber, "port number"},
          {"smtp_username", kText, "username"},
          {"smtp_password", kSecret, "password"},
          {"smtp_security", kMenu, "security", {"None", "SSL", "TLS"}}}},
        {"contactInfo",
         "Contact Information",
         {{"provider", kText, "provider"},
          {"provider_website", kURL, "provider's website"},
          {"phone_local", kPhone, "phone (local)"},
          {"phone_tollfree", kPhone, "phone (toll free)"}}}}},
      {"105",
       "Membership",
       "Memberships",
       "membership",
       {{"main",
         "",
         {{"org_name", kText, "group"},
          {"website", kURL, "website"},
          {"phone", kPhone, "telephone"},
          {"member_name", kText, "member name"},
          {"member_since", kMonthYear, "member since"},
          {"expiry_date", kMonthYear, "expiry date"},
          {"membership_no", kText, "member ID"},
          {"pin", kSecret, "password"}}}}},
      {"106",
       "Outdoor License",
       "Outdoor Licenses",
       "outdoor-license",
       {{"main",
         "",
         {{"name", kText, "full name"},
          {"valid_from", kDate, "valid from"},
          {"expires", kDate, "expires"},
          {"game", kText, "approved wildlife"},
          {"quota", kText, "maximum quota"},
          {"state", kText, "state"},
          {"country", kText, "country"}}}}},
      {"107",
       "Passport",
       "Passports",
       "passport",
       {{"main",
         "",
         {{"type", kText, "type"},
          {"issuing_country", kText, "issuing country"},
          {"number", kText, "number"},
          {"fullname", kText, "full name"},
          {"sex", kMenu, "sex", {"female", "male", "other"}},
          {"nationality", kText, "nationality"},
          {"issuing_authority", kText, "issuing authority"},
          {"birthdate", kDate, "date of birth"},
          {"birthplace", kText, "place of birth"},
          {"issue_date", kDate, "issued on"},
          {"expiry_date", kDate, "expiry date"}}}}},
      {"108",
       "Reward Program",
       "Reward Programs",
       "reward-program",
       {{"main",
         "",
         {{"company_name", kText, "company name"},
          {"member_name", kText, "member name"},
          {"membership_no", kText, "member ID"},
          {"pin", kSecret, "PIN"}}},
        {"extra",
         "More Information",
         {{"additional_no", kText, "member ID (additional)"},
          {"member_since", kMonthYear, "member since"},
          {"customer_service_phone", kPhone, "customer service phone"},
          {"reservations_phone", kPhone, "phone for reservations"},
          {"website", kURL, "website"}}}}},
      {"109",
       "Server",
       "Servers",
       "server",
       {{"main",
         "",
         {{"url", kURL, "URL"},
          {"username", kText, "username"},
          {"password", kSecret, "password"}}},
        {"admin_console",
         "Admin Console",
         {{"admin_console_url", kURL, "admin console URL"},
          {"admin_console_username", kText, "admin console username"},
          {"admin_console_password", kSecret, "console password"}}},
        {"hosting_provider_details",
         "Hosting Provider",
         {{"name", kText, "name"},
          {"website", kURL, "website"},
          {"support_contact_url", kURL, "support URL"},
          {"support_contact_phone", kPhone, "support phone"}}}}},
      {"110",
       "Social Security Number",
       "Social Security Numbers",
       "social-security-number",
       {{"main", "", {{"name", kText, "name"}, {"number", kSecret, "number"}}}}},
      {"111",
       "Software License",
       "Software Licenses",
       "software-license",
       {{"main", "", {{"product_version", kText, "version"}, {"reg_code", kSecret, "license key"}}},
        {"customer",
         "Customer",
         {{"reg_name", kText, "licensed to"},
          {"reg_email", kEmail, "registered email"},
          {"company", kText, "company"}}},
        {"publisher",
         "Publisher",
         {{"download_link", kURL, "download page"},
          {"publisher_name", kText, "publisher"},
          {"publisher_website", kURL, "website"},
          {"retail_price", kText, "retail price"},
          {"support_email", kEmail, "support email"}}},
        {"order",
         "Order",
         {{"order_date", kDate, "purchase date"},
          {"order_number", kText, "order number"},
          {"order_total", kText, "order total"}}}}},
      {"112",
       "Wireless Router",
       "Wireless Routers",
       "wireless-router",
       {{"main",
         "",
         {{"name", kText, "base station name"},
          {"password", kSecret, "base station password"},
          {"server", kText, "server / IP address"},
          {"airport_id", kText, "AirPort ID"},
          {"network_name", kText, "network name"},
          {"wireless_security",
           kMenu,
           "wireless security",
           {"none", "WEP", "WPA", "WPA2 Personal", "WPA3 Personal"}},
          {"wireless_password", kSecret, "wireless network password"},
          {"disk_password", kSecret, "attached storage password"}}}}},
  };
  return specs;
}

// Name, type and menu are copied; the remaining hints follow from the type alone, except for the
// generate flag, which also looks at the name. A date or month field matches none of the cases and
// keeps the model's defaults. The title is not set here, since MakeTemplate puts it in the
// localization map.
model::Field TemplateField(const FieldSpec& f) {
  model::Field field;
  field.Name = f.name;
  field.Type = f.type;
  // Choices keep the order of the table; a row without a menu adds nothing.
  for (const char* m : f.menu) field.MenuItems.push_back(m);
  // Made a std::string so that the comparisons below look at the characters. Comparing two const
  // char* values would compare addresses.
  const std::string type = f.type;
  // The type constants all differ, so at most one of these three lines sets a keyboard.
  if (type == kEmail) field.InputTraits.Keyboard = "emailAddress";
  if (type == kURL) field.InputTraits.Keyboard = "URL";
  // Card numbers share the keypad with plain numbers. Phone fields are not covered and keep the
  // default keyboard.
  if (type == kNumber || type == kCardNumber) field.InputTraits.Keyboard = "numberPad";
  // An email address, a link or a secret changes its meaning when a letter is capitalized or a
  // word corrected, so both input aids are turned off.
  if (type == kEmail || type == kURL || type == kSecret) {
    field.InputTraits.Autocapitalization = "none";
    field.InputTraits.Autocorrection = "no";
  }
  // Guarding depends on the type, so a new secret field needs nothing more than kSecret in its
  // row.
  if (type == kSecret) {
    field.Attributes.Guarded = "yes";
    // Looks for "password" in the field's name, in lower case, and not in its title.
    // "smtp_password" and "wireless_password" match, while "cvv" does not; nor does the
    // membership's "pin", though its title reads "password". Renaming a field can therefore change
    // this flag.
    if (std::string(f.name).find("password") != std::string::npos)
      field.Attributes.Generate = "yes";
  }
  // An address spans several lines, and no other type gets this flag.
  if (type == kAddress) field.Attributes.Multiline = "yes";
  return field;
}

// Converts one table entry, going through its sections once. Each title lands both in the map and,
// for sections, in the content itself, so the two copies come from the same literal.
model::Template MakeTemplate(const TemplateSpec& t) {
  // A fixed moment, so the list is the same on every start.
  static const Time kCreated = *Time::Parse("2024-01-15T09:30:00Z");
  model::Template out;
  out.UUID = t.uuid;
  out.CreatedAt = kCreated;
  out.UpdatedAt = kCreated;
  out.State = "A";
  out.SingularName = t.singular;
  out.PluralName = t.plural;
  out.Icon = std::string(t.icon) + ".png";
  out.SourceIcon = std::string(t.icon) + ".svg";
  out.Version = 1;
  model::TemplateAttrs& a = out.Attrs;
  // The attributes carry the uuid a second time; both copies are taken from the same spec and so
  // agree.
  a.UUID = t.uuid;
  a.Localized = "Y";
  a.Hidden = "N";
  a.Availability = "all";
  a.Icons = {std::string(t.icon) + ".svg", std::string(t.icon) + "-detail.svg"};
  // A reference into out, so the titles written below end up in the returned template. Without the
  // & they would go into a copy and be lost.
  auto& en = a.Localization.En;
  // The category's own title shares the map with the field names, so no field may be called
  // "__title__".
  en["__title__"] = t.singular;
  for (const SectionSpec& s : t.sections) {
    // The prefix keeps section and field titles apart. The identity category has both a section
    // and a field named "address": the first is stored under "set.address", the second under
    // "address".
    en[std::string("set.") + s.set] = s.title;
    // An untitled section is kept as well, with an empty title. The last braces start the field
    // list empty for the loop below.
    model::Content content{s.set, s.title, "Y", {}};
    for (const FieldSpec& f : s.fields) {
      // The key does not include the section, so field names must be unique within a whole
      // category; a repeated name would replace the earlier title. The email account keeps
      // "pop_username" and "smtp_username" distinct in this way.
      en[f.name] = f.title;
      content.Fields.push_back(TemplateField(f));
    }
    // The content can be moved because it is not read again; the next round makes a new one.
    a.Contents.push_back(std::move(content));
  }
  return out;
}

}  // namespace

// Converts the specs in table order and marshals the result, so repeated calls return the same
// list.
std::string TemplatesJson() {
  model::Templates list;
  // The number is not derived from the table: editing the specs leaves it unchanged until the
  // header constant is raised too.
  list.Version = kTemplatesVersion;
  for (const TemplateSpec& t : Specs()) list.List.push_back(MakeTemplate(t));
  return json::Marshal(list);
}

}  // namespace lmr::devserver
