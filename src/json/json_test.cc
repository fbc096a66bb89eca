#include "json/json.h"

#include <gtest/gtest.h>

#include "json/value.h"
#include "util/quote.h"

namespace lmr::json {
namespace {

struct Inner {
  std::string Name;
  std::int64_t Count = 0;
  static constexpr auto JsonFields() {
    return Fields(Field("name", &Inner::Name), Field("count", &Inner::Count, kOmitEmpty));
  }
};

struct Base {
  std::string Notes;
  std::vector<std::string> Tags;
  static constexpr auto JsonFields() {
    return Fields(Field("notesPlain", &Base::Notes), Field("tags", &Base::Tags));
  }
};

struct Outer : Base {
  std::string Uuid;
  std::uint32_t Version = 0;
  bool Flag = false;
  Time CreatedAt;
  std::optional<Inner> Child;
  std::vector<Inner> Children;
  std::vector<std::string> Groups;
  std::map<std::string, std::string> Attrs;
  Value Details;
  static constexpr auto JsonFields() {
    return Concat(
        Base::JsonFields(),
        Fields(Field("uuid", &Outer::Uuid), Field("version", &Outer::Version, kOmitEmpty),
               Field("flag", &Outer::Flag, kOmitEmpty), Field("createdAt", &Outer::CreatedAt),
               Field("child", &Outer::Child, kOmitEmpty), Field("children", &Outer::Children),
               Field("groupUUIDs", &Outer::Groups, kNullIfEmpty),
               Field("a", &Outer::Attrs, kOmitEmpty),
               Field("details", &Outer::Details, kOmitEmpty)));
  }
};

TEST(JsonWriter, RecordKeysInOrderWithOmissionRules) {
  Outer o;
  o.Uuid = "u1";
  EXPECT_EQ(Marshal(o),
            R"({"notesPlain":"","tags":[],"uuid":"u1","createdAt":"0001-01-01T00:00:00Z",)"
            R"("children":[],"groupUUIDs":null})");
  o.Version = 3;
  o.Flag = true;
  o.Child = Inner{"c", 0};
  o.Groups = {"g"};
  o.Attrs = {{"k", "v"}};
  o.Details = Value::parse(R"({"b":1,"a":[0.5,1e21,1e-7,123456789]})");
  EXPECT_EQ(Marshal(o),
            R"({"notesPlain":"","tags":[],"uuid":"u1","version":3,"flag":true,)"
            R"("createdAt":"0001-01-01T00:00:00Z","child":{"name":"c"},"children":[],)"
            R"("groupUUIDs":["g"],"a":{"k":"v"},"details":{"a":[0.5,1e+21,1e-07,123456789],"b":1}})");
}

TEST(JsonWriter, EscapesHtmlCharactersLineSeparatorsAndBadUtf8) {
  EXPECT_EQ(Marshal(std::string("<a & b>")), R"("\u003ca \u0026 b\u003e")");
  EXPECT_EQ(Marshal(std::string("q\"\\\n\t\x01")), R"("q\"\\\n\t\u0001")");
  EXPECT_EQ(Marshal(std::string("\xe2\x80\xa8\xe2\x80\xa9")), R"("\u2028\u2029")");
  EXPECT_EQ(Marshal(std::string("ok\xff\xc3\xa9")), "\"ok\\ufffd\xc3\xa9\"");
  EXPECT_EQ(Marshal(std::string("\xed\xa0\x80")), R"("\ufffd\ufffd\ufffd")");  // a surrogate
}

TEST(JsonWriter, DoubleFormatting) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{3, "3"}, {0.5, "0.5"}, {123456789, "123456789"}, {1e21, "1e+21"},
               {1e-7, "1e-07"}, {1e-6, "0.000001"}, {-2.25, "-2.25"}, {0, "0"},
               {1e20, "100000000000000000000"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDouble(c.v), c.text) << c.text;
}

TEST(JsonReader, NegativeZeroWritesBackAsRead) {
  // Found by fuzzing: "-0" (or an underflow such as -5e-999) was read as the integer 0, so a
  // generic value changed between its first and second rewrite.
  for (const char* text : {"-0", "-5e-999"}) {
    auto v = Parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(Marshal(*v), "-0") << text;
  }
  auto i = Unmarshal<int>("-0");
  ASSERT_TRUE(i);
  EXPECT_EQ(*i, 0);
}

TEST(JsonWriter, IndentedForm) {
  Inner i{"x", 2};
  EXPECT_EQ(MarshalIndent(i, "\t"), "{\n\t\"name\": \"x\",\n\t\"count\": 2\n}");
  Base b;
  EXPECT_EQ(MarshalIndent(b, "\t"), "{\n\t\"notesPlain\": \"\",\n\t\"tags\": []\n}");
}

TEST(JsonReader, LenientReading) {
  auto o = Unmarshal<Outer>(
      R"({"UUID":"up","uuid":"exact","VERSION":7,"unknown":{"x":1},"child":{"Name":"c"},)"
      R"("children":[{"name":"a"},{"count":2}],"tags":null,"createdAt":"2024-02-29T12:30:45.5+01:00",)"
      R"("details":{"z":true}})");
  ASSERT_TRUE(o) << o.error().Message();
  EXPECT_EQ(o->Uuid, "exact");  // an exact key wins over a case-insensitive one
  EXPECT_EQ(o->Version, 7u);
  ASSERT_TRUE(o->Child);
  EXPECT_EQ(o->Child->Name, "c");
  ASSERT_EQ(o->Children.size(), 2u);
  EXPECT_EQ(o->Children[1].Count, 2);
  EXPECT_TRUE(o->Tags.empty());
  EXPECT_EQ(o->CreatedAt.Format(), "2024-02-29T12:30:45.5+01:00");
  EXPECT_EQ(o->Details["z"], true);
}

TEST(JsonReader, Errors) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {R"({"uuid":)", "unexpected end of JSON input"},
      {"x", "invalid JSON at byte 1"},
      {R"({"uuid":5})", "json: field \"uuid\": json: cannot unmarshal number into string"},
      {R"({"version":-1})", "json: field \"version\": json: cannot unmarshal number into integer in range"},
      {R"({"version":1.5})", "json: field \"version\": json: cannot unmarshal number into integer"},
      {"[]", "json: cannot unmarshal array into object"},
  };
  for (const auto& c : cases) {
    auto o = Unmarshal<Outer>(c.text);
    ASSERT_FALSE(o) << c.text;
    EXPECT_EQ(o.error().Message(), c.message) << c.text;
  }
}

// Text read straight into a record gives what the tree gives, value or error; the plain texts
// take the straight road (the tree is only for what it leaves).
TEST(JsonReader, StraightIntoRecordsAgreesWithTheTree) {
  struct Case {
    std::string text;
    bool straight;
  } cases[] = {
      {R"({"notesPlain":"n\u00e9\n","tags":["a","b"],"uuid":"u","version":4294967295,"flag":true,)"
       R"("createdAt":"2024-02-29T12:30:45.5+01:00","child":{"name":"c","count":-3},)"
       R"("children":[{"name":"a"},{"count":2}],"groupUUIDs":null,"a":{"k":"v"},)"
       R"("details":{"z":[1,-0,2.5,null,{"y":"\ud83d\ude00"}]},"unknown":{"x":[{}]}})",
       true},
      {" \xEF\xBB\xBF{ \"uuid\" : \"bom\" } \n", false},  // the mark only leads
      {"\xEF\xBB\xBF{\"uuid\":\"bom\"}", true},
      {R"({"version":null,"child":null,"createdAt":null,"tags":null,"uuid":null})", true},
      {R"({"child":{},"children":[],"details":[]})", true},
      {R"({"uuid":"a","uuid":"b"})", false},              // given twice: the last one counts
      {R"({"tags":["x"],"tags":null})", false},
      {R"({"UUID":"x"})", false},                          // matched without regard to case
      {R"({"Tags":["x"],"tags":["y"]})", false},
      {R"({"u\u0075id":"x"})", false},                     // an escaped key
      {R"({"child":{"NAME":"c"}})", false},
      {R"({"uuid":5})", false},
      {R"({"version":1e3})", false},
      {R"({"version":-1})", false},
      {R"({"createdAt":"yesterday"})", false},
      {R"({"createdAt":"2024\u002d02-29T12:30:45Z","uuid":"u"})", true},  // an escaped time
      {R"({"uuid":"u","version":3,"createdAt":"2024-02-29T12:30:45Z","uuid":"v"})", false},
      {R"({"uuid":"x"} x)", false},
      {R"({"uuid":"x",})", false},
      {R"({"uuid":"\ud800"})", false},
      {R"({"details":)" + std::string(10000, '[') + std::string(10000, ']') + "}", false},
      {R"({"details":)" + std::string(9999, '[') + std::string(9999, ']') + "}", true},
      // Members the record does not have are passed over where they stand, checked as the
      // tree checks them.
      {R"({"skipped":[1,-0.5e-3,true,false,null,"s\"\u00e9\ud83d\ude00",{"a":{"b":[]}},[[]]],)"
       R"("uuid":"u","x":{}})", true},
      {"{\"skipped\":\"caf\xC3\xA9\",\"uuid\":\"u\"}", true},
      {R"({"skipped":[1,],"uuid":"u"})", false},
      {R"({"skipped":{"a" 1},"uuid":"u"})", false},
      {R"({"skipped":{"a":1,},"uuid":"u"})", false},
      {R"({"skipped":{1:1},"uuid":"u"})", false},
      {R"({"skipped":[}],"uuid":"u"})", false},
      {R"({"skipped":"\ud800","uuid":"u"})", false},
      {R"({"skipped":"\q","uuid":"u"})", false},
      {"{\"skipped\":\"\xC0\xAF\",\"uuid\":\"u\"}", false},   // an overlong form
      {"{\"skipped\":\"a\tb\",\"uuid\":\"u\"}", false},         // a raw control byte
      {R"({"skipped":1e999,"uuid":"u"})", false},
      {R"({"skipped":1e-999,"uuid":"u"})", true},
      {R"({"skipped":01,"uuid":"u"})", false},
      {R"({"skipped":-,"uuid":"u"})", false},
      {R"({"skipped":1.,"uuid":"u"})", false},
      {R"({"skipped":tru,"uuid":"u"})", false},
      {R"({"skipped":nul)", false},
      {R"({"skipped":[[{"a":)", false},
      {R"({"skipped":)" + std::string(9999, '[') + std::string(9999, ']') + "}", true},
      {R"({"skipped":)" + std::string(10000, '[') + std::string(10000, ']') + "}", false},
  };
  for (const Case& c : cases) {
    Outer straight;
    EXPECT_EQ(ReadText(c.text, straight), c.straight) << c.text;
    auto got = Unmarshal<Outer>(c.text);
    Outer tree;
    auto parsed = Parse(c.text);
    Status want = parsed ? Read(*parsed, tree) : Status(std::unexpected(parsed.error()));
    ASSERT_EQ(got.has_value(), want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(Marshal(*got), Marshal(tree)) << c.text;
      if (c.straight) {
        EXPECT_EQ(Marshal(straight), Marshal(tree)) << c.text;
      }
    } else {
      EXPECT_EQ(got.error().Message(), want.error().Message()) << c.text;
    }
  }
}

TEST(JsonReader, NestingDepthIsBounded) {
  auto nested = [](std::size_t depth, std::string_view inside = "") {
    return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
  };
  EXPECT_TRUE(Parse(nested(10000)));
  // Brackets inside strings, escaped quotes included, open no level.
  EXPECT_TRUE(Parse(nested(9999, R"(["\"[[[[", "{{{{"])")));
  auto deep = Parse(nested(10001));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().Message(), "invalid JSON at byte 10001: nested too deeply");
  // Objects count as levels too, and the refusal comes before any parsing.
  std::string objects;
  for (int i = 0; i < 20000; ++i) objects += R"({"a":)";
  EXPECT_FALSE(Parse(objects));
}

// A text makes at most kMaxValues values: one per value, four per object or array, and one per
// field of each record read. Passed over or built, kept or not, they count alike on either
// road, so both refuse the same text with the same error.
TEST(JsonReader, ValuesPerTextAreBounded) {
  // {"skipped":[0,...]<more>}: the object (4) and, read as an Inner, its two fields, the array
  // (4), then zeros up to `values`.
  auto zeros = [](std::uint64_t values, std::string_view more = "", std::uint64_t fields = 2) {
    std::string list(2 * (values - 8 - fields), '0');
    for (std::size_t i = 1; i < list.size(); i += 2) list[i] = ',';
    list.back() = ']';
    return R"({"skipped":[)" + list + std::string(more) + "}";
  };
  const std::string refusal = "json: more than " + std::to_string(kMaxValues) + " values";
  struct Case {
    std::uint64_t values;
    std::string more;
    bool read;
  } cases[] = {
      {kMaxValues, "", true},
      {kMaxValues + 1, "", false},
      {kMaxValues - 1, R"(,"name":"x")", true},
      {kMaxValues - 4, R"(,"x":[])", true},
      {kMaxValues - 4, R"(,"x":[0])", false},
  };
  for (const Case& c : cases) {
    const std::string text = zeros(c.values, c.more);
    Inner straight;
    bool too_many = false;
    EXPECT_EQ(ReadText(text, straight, &too_many), c.read) << c.values << c.more;
    EXPECT_EQ(too_many, !c.read);
    auto got = Unmarshal<Inner>(text);
    ASSERT_EQ(got.has_value(), c.read);
    if (!got) {
      EXPECT_EQ(got.error().Message(), refusal);
    }
  }
  // A generic value read into a record goes on counting from the values before it.
  constexpr std::uint64_t kOuterFields = decltype(Outer::JsonFields())::kSize;
  EXPECT_TRUE(Unmarshal<Outer>(zeros(kMaxValues - 6, R"(,"details":[0,1])", kOuterFields)));
  auto generic = Unmarshal<Outer>(zeros(kMaxValues - 6, R"(,"details":[0,1,2])", kOuterFields));
  ASSERT_FALSE(generic);
  EXPECT_EQ(generic.error().Message(), refusal);

  // Records count their fields: a list of empty objects read as records stops sooner than the
  // same list read as generic values. (Fields of a byte each keep the test small.)
  struct Wide {
    bool A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P;
    static constexpr auto JsonFields() {
      return Fields(
          Field("a", &Wide::A), Field("b", &Wide::B), Field("c", &Wide::C), Field("d", &Wide::D),
          Field("e", &Wide::E), Field("f", &Wide::F), Field("g", &Wide::G), Field("h", &Wide::H),
          Field("i", &Wide::I), Field("j", &Wide::J), Field("k", &Wide::K), Field("l", &Wide::L),
          Field("m", &Wide::M), Field("n", &Wide::N), Field("o", &Wide::O), Field("p", &Wide::P));
    }
  };
  // Some more than kMaxValues / 20 objects: within the bound as generic values (4 each), past
  // it as records (4 + 16 each).
  std::string objects = "[";
  for (std::uint64_t i = 0; i < kMaxValues / 20 + 10; ++i) objects += "{},";
  objects.back() = ']';
  EXPECT_TRUE(Unmarshal<std::vector<Value>>(objects));
  auto records = Unmarshal<std::vector<Wide>>(objects);
  ASSERT_FALSE(records);
  EXPECT_EQ(records.error().Message(), refusal);
  // An escaped key in the first element sends the list through the tree: its values are
  // within the bound, the records read from it are not.
  auto through_tree = Unmarshal<std::vector<Wide>>(R"([{"\u0061":true},)" + objects.substr(4));
  ASSERT_FALSE(through_tree);
  EXPECT_EQ(through_tree.error().Message(), refusal);
}

// The secret reader keeps its strings elsewhere while reading; what it builds, and what it
// refuses, is what the plain reader builds and refuses.
TEST(JsonReader, SecretReaderReadsAsThePlainOne) {
  const char* texts[] = {
      R"({"k":"c2VjcmV0IGtleSBtYXRlcmlhbCBpbiBiYXNlNjR1cmw","kid":"x","ops":["a","b"]})",
      "{\"short\":\"\", \"esc\":\"a\\\"b\\\\c\\/\\n\\u00e9\\ud83d\\ude00\", \"utf8\":\"caf\xc3\xa9\"}",
      R"({"k":"first","k":"second","n":[1,-2,3.5,true,null,{"d":{"e":"deep"}}]})",
      "\xEF\xBB\xBF\"bare string\"",
      "",
      R"({"k":"cut short)",
      R"({"k":"bad \q escape"})",
      R"(["a","b",)",
      "{\"k\":\"\xff\"}",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    auto plain = Parse(text);
    auto secret = ParseSecret(text);
    ASSERT_EQ(plain.has_value(), secret.has_value());
    if (plain) {
      EXPECT_EQ(*plain, *secret);
    } else {
      EXPECT_EQ(plain.error().Message(), secret.error().Message());
    }
  }
}

TEST(JsonReader, StringsReadWhateverTheStopBytesPlace) {
  // Plain text is skimmed in words; an escape, a multi-byte sequence or a refused byte must be
  // found at every place within a word.
  for (std::size_t before = 0; before < 18; ++before) {
    for (std::size_t after : {0, 7, 9}) {
      std::string a(before, 'a'), b(after, 'b');
      auto escaped = Parse("\"" + a + "\\\"\\n" + b + "\"");
      ASSERT_TRUE(escaped) << before;
      EXPECT_EQ(escaped->get<std::string>(), a + "\"\n" + b);
      auto utf8 = Parse("\"" + a + "\xc3\xa9" + b + "\"");
      ASSERT_TRUE(utf8) << before;
      EXPECT_EQ(utf8->get<std::string>(), a + "\xc3\xa9" + b);
      for (std::string_view bad : {"\x01", "\x1f", "\xff"}) {
        EXPECT_FALSE(Parse("\"" + a + std::string(bad) + b + "\"")) << before;
      }
      EXPECT_FALSE(Parse("\"" + a + b));
    }
  }
}

TEST(JsonReader, WipeStringsZeroesEveryStringValueInPlace) {
  auto v = Parse(R"({"k":"key text","list":["ab",{"inner":"xyz"}],"n":5,"t":true})");
  ASSERT_TRUE(v);
  const std::string* k = &(*v)["k"].get_ref<const std::string&>();
  WipeStrings(*v);
  EXPECT_EQ(&(*v)["k"].get_ref<const std::string&>(), k);  // the same storage, overwritten
  EXPECT_EQ(*k, std::string(8, '\0'));
  EXPECT_EQ((*v)["list"][0], std::string(2, '\0'));
  EXPECT_EQ((*v)["list"][1]["inner"], std::string(3, '\0'));
  EXPECT_EQ((*v)["n"], 5);  // keys, numbers and booleans stay
  EXPECT_EQ((*v)["t"], true);
}

TEST(JsonReader, UnmarshalSecretReadsRecordsAsUnmarshalDoes) {
  const char* text = R"({"uuid":"u","children":[{"name":"a"}],"details":{"z":"keep"}})";
  auto plain = Unmarshal<Outer>(text);
  auto secret = UnmarshalSecret<Outer>(text);
  ASSERT_TRUE(plain);
  ASSERT_TRUE(secret);
  EXPECT_EQ(secret->Uuid, "u");
  ASSERT_EQ(secret->Children.size(), 1u);
  EXPECT_EQ(secret->Children[0].Name, "a");
  EXPECT_EQ(secret->Details, plain->Details);  // a copied generic value keeps its text
  auto bad = UnmarshalSecret<Outer>(R"({"uuid":5})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(), "json: field \"uuid\": json: cannot unmarshal number into string");
}

// The writer for secrets makes room before it writes, so that it never outgrows a buffer it has
// not wiped; the text is the same as the plain writer's, byte for byte, whatever the indent.
TEST(JsonWriter, SecretWriterWritesAsThePlainOne) {
  Outer o;
  o.Uuid = std::string(5000, 'u');
  o.Notes = "<&>\"\\\x01\xe2\x80\xa8\xff" + std::string(300, '&');
  o.Tags = std::vector<std::string>(200, "tag");
  o.Children = std::vector<Inner>(50, Inner{"child", 7});
  o.Details = Value::parse(R"({"b":[1,2,{"c":[[[[{"d":"deep"}]]]]}],"a":"x"})");
  for (const std::string indent : {"", "\t", "        "}) {
    SCOPED_TRACE(indent.size());
    const std::string plain = indent.empty() ? Marshal(o) : MarshalIndent(o, indent);
    EXPECT_EQ(MarshalSecret(o, indent).view(), plain);
    EXPECT_EQ(MarshalSecret(Inner{}, indent).view(),
              indent.empty() ? Marshal(Inner{}) : MarshalIndent(Inner{}, indent));
  }
}

struct Sealed {
  SecretString Key;
  WipedBox Details;
  static constexpr auto JsonFields() {
    return Fields(Field("key", &Sealed::Key), Field("details", &Sealed::Details, kOmitEmpty));
  }
};

// Fields that hold secrets read and write as strings and generic values do, on either road.
TEST(JsonReader, SecretFieldsReadAsStringsAndGenericValuesDo) {
  const std::string text = R"({"key":"k\u00e9y","details":{"v":"pass","n":[1,"two"]}})";
  auto direct = Unmarshal<Sealed>(text);
  auto tree = UnmarshalSecret<Sealed>(text);
  ASSERT_TRUE(direct);
  ASSERT_TRUE(tree);
  for (const Sealed* s : {&*direct, &*tree}) {
    EXPECT_EQ(s->Key.view(), "k\xc3\xa9y");
    EXPECT_EQ(*s->Details, Value::parse(R"({"v":"pass","n":[1,"two"]})"));
    EXPECT_EQ(Marshal(*s), R"({"key":"kéy","details":{"n":[1,"two"],"v":"pass"}})");
  }
  Sealed copy = *direct;
  copy = *tree;
  EXPECT_EQ(*copy.Details, *direct->Details);
  auto bad = Unmarshal<Sealed>(R"({"key":5})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Message(),
            "json: field \"key\": json: cannot unmarshal number into string");
}

TEST(Time, FormatsAndParsesRfc3339) {
  EXPECT_EQ(Time().Format(), "0001-01-01T00:00:00Z");
  EXPECT_TRUE(Time().IsZero());
  auto t = Time::Parse("2023-11-14T22:13:20.123456789-05:30");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Unix(), 1700000000 + 5 * 3600 + 1800);
  EXPECT_EQ(t->Format(), "2023-11-14T22:13:20.123456789-05:30");
  EXPECT_EQ(Time(1700000000, 120000000, 0).Format(), "2023-11-14T22:13:20.12Z");
  EXPECT_EQ(Time::Parse("0001-01-01T00:00:00Z")->IsZero(), true);
  for (const char* bad : {"2023-11-14", "2023-11-14T22:13:20", "2023-13-14T22:13:20Z",
                          "2023-11-14T22:13:20.Z", "2023-11-14T22:13:20Zjunk"}) {
    EXPECT_FALSE(Time::Parse(bad)) << bad;
  }
}

TEST(Quote, QuotesLikeGoStrconv) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Bank", R"("Bank")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nnext\t\x01\x7f", R"("line\nnext\t\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff", R"("\xff")"},
      {"\xc2\xa0", R"("\u00a0")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
}

TEST(EscapeControls, WritesEveryControlAsAnEscapeAndKeepsTheRest) {
  struct Case {
    const char* in;
    const char* keep;
    const char* out;
  } cases[] = {
      // A window title, a screen clear and a carriage return that would hide the line's start.
      {"\x1b]0;owned\a\x1b[2J\rforged", "", R"(\x1b]0;owned\x07\x1b[2J\rforged)"},
      {"a\nb\tc\x7f", "", R"(a\nb\tc\x7f)"},
      {"a\nb\tc\r", "\n\t", "a\nb\tc\\r"},
      // C1 controls (CSI as one character) and bytes that are not UTF-8.
      {"\xc2\x9b" "2J \x9b" "2J \xff", "", R"(\u009b2J \x9b2J \xff)"},
      // Printable text, non-ASCII and backslashes stay as they are.
      {"caf\xc3\xa9 \\x1b \"q\"", "", "caf\xc3\xa9 \\x1b \"q\""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.in, c.keep), c.out) << c.in;
}

}  // namespace
}  // namespace lmr::json
