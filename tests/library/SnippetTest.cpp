#include "library/Snippet.h"

#include "library/Site.h"
#include "library/StarterSets.h"

#include <gtest/gtest.h>
#include <set>
#include <unordered_set>

namespace quillet {
namespace {

using nlohmann::json;

json minimalRecord() {
    return {{"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
            {"abbreviation", ";sig"},
            {"content", "Best,\nAda"}};
}

Snippet fullSnippet() {
    Snippet s;
    s.id = *Uuid::parse("0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");
    s.abbreviation = "\\bteh\\b";
    s.content = "the";
    s.scope = Snippet::Scope::except;
    s.apps = {"org.gnome.Terminal", "com.apple.Terminal"};
    s.sites = {"mail.example.com"};
    s.markdown = true;
    s.image = "logo.png";
    s.regex = true;
    s.kind = Snippet::Kind::shell;
    s.archived = true;
    s.locked = true;
    s.trigger = TriggerMode::tab;
    s.created = Date{725760000.123456789};
    return s;
}

Snippet decoded(const json& record) {
    std::string error;
    auto snippet = snippetFromJson(record, error);
    EXPECT_TRUE(snippet.has_value()) << error;
    return snippet.value_or(Snippet{});
}

std::string rejection(const json& record) {
    std::string error;
    auto snippet = snippetFromJson(record, error);
    EXPECT_FALSE(snippet.has_value()) << record.dump();
    return error;
}

TEST(Uuid, ParsesEitherCaseWritesUpperCaseAndRejectsOtherForms) {
    auto id = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse(id->text()), id);
    for (const char* text :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5G"}) {
        EXPECT_FALSE(Uuid::parse(text)) << text;
    }
}

TEST(Uuid, RandomIdsAreVersion4AndDistinct) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid id = Uuid::random();
        EXPECT_EQ(id.bytes[6] >> 4, 4);
        EXPECT_EQ(id.bytes[8] & 0xC0, 0x80);
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(Date, CountsFromTheStartOf2001) {
    using namespace std::chrono;
    EXPECT_EQ(Date::fromTimePoint(system_clock::time_point(seconds(978307200))).seconds, 0.0);
    // 2024-01-01 00:00:00 UTC.
    EXPECT_EQ(Date::fromTimePoint(system_clock::time_point(seconds(1704067200))).seconds,
              725760000.0);
    auto point = system_clock::time_point(seconds(1704067200) + milliseconds(250));
    EXPECT_EQ(Date::fromTimePoint(point).seconds, 725760000.25);
    EXPECT_EQ(Date{725760000.25}.timePoint(), point);
    EXPECT_EQ(Date{-1.5}.timePoint(),
              system_clock::time_point(seconds(978307200) - milliseconds(1500)));
}

TEST(Snippet, MakeGivesAFreshIdCreatedNowAndDefaults) {
    Snippet a = Snippet::make();
    EXPECT_NE(a.id, Snippet::make().id);
    ASSERT_TRUE(a.created);
    EXPECT_LT(Date::now().seconds - a.created->seconds, 5.0);
    a.created.reset();
    a.id = {};
    EXPECT_EQ(a, Snippet{});
}

TEST(Snippet, IsBlankOnlyWhenNothingWasFilledIn) {
    Snippet s;
    s.abbreviation = " \t ";
    EXPECT_TRUE(s.isBlank());
    s.abbreviation = " x";
    EXPECT_FALSE(s.isBlank());
    s.abbreviation = "\n"; // only blanks and tabs count as nothing
    EXPECT_FALSE(s.isBlank());

    s.abbreviation.clear();
    s.content = " ";
    EXPECT_FALSE(s.isBlank());
    s.content.clear();
    s.image = "";
    EXPECT_FALSE(s.isBlank());
    s.image.reset();
    s.locked = true;
    EXPECT_FALSE(s.isBlank());
}

TEST(Snippet, NeedsEditorForPatternsScriptsAndInteractiveTokens) {
    Snippet plain;
    plain.content = "Hello {date} {cursor} {field:Name} {clipboar}";
    EXPECT_FALSE(plain.needsEditor());

    for (const char* content : {"{key:enter}", "{clipboard}", "{clipboard:2}", "{snippet:;sig}"}) {
        Snippet s;
        s.content = content;
        EXPECT_TRUE(s.needsEditor()) << content;
    }
    Snippet pattern;
    pattern.regex = true;
    EXPECT_TRUE(pattern.needsEditor());
    for (auto kind :
         {Snippet::Kind::javascript, Snippet::Kind::shell, Snippet::Kind::applescript}) {
        Snippet script;
        script.kind = kind;
        EXPECT_TRUE(script.needsEditor()) << rawValue(kind);
    }
}

TEST(Snippet, FirstLineStopsAtAnyLineBreak) {
    auto firstLine = [](std::string content) {
        Snippet s;
        s.content = std::move(content);
        return std::string(s.firstLine());
    };
    EXPECT_EQ(firstLine("one line"), "one line");
    EXPECT_EQ(firstLine("Hi,\nthere"), "Hi,");
    EXPECT_EQ(firstLine("Hi,\r\nthere"), "Hi,");
    EXPECT_EQ(firstLine("Hi,\u2028there"), "Hi,");
    EXPECT_EQ(firstLine("\nlater"), "");
    EXPECT_EQ(firstLine("caf\u00e9 \u00c5"), "caf\u00e9 \u00c5");
}

TEST(Snippet, EqualityAndHashCoverEveryField) {
    Snippet base = fullSnippet();
    std::hash<Snippet> hash;
    EXPECT_EQ(base, fullSnippet());
    EXPECT_EQ(hash(base), hash(fullSnippet()));

    std::vector<Snippet> variants(14, base);
    variants[0].id = Uuid::random();
    variants[1].abbreviation += "x";
    variants[2].content += "x";
    variants[3].scope = Snippet::Scope::only;
    variants[4].apps.pop_back();
    variants[5].sites.clear();
    variants[6].markdown = false;
    variants[7].image.reset();
    variants[8].regex = false;
    variants[9].kind = Snippet::Kind::javascript;
    variants[10].archived = false;
    variants[11].locked = false;
    variants[12].trigger = TriggerMode::instant;
    variants[13].created.reset();
    for (std::size_t i = 0; i < variants.size(); ++i) {
        EXPECT_NE(variants[i], base) << "field " << i;
        EXPECT_NE(hash(variants[i]), hash(base)) << "field " << i;
    }
}

TEST(SnippetJson, MinimalRecordTakesDefaultsWithoutCreationDate) {
    Snippet s = decoded(minimalRecord());
    EXPECT_EQ(s.id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(s.abbreviation, ";sig");
    EXPECT_EQ(s.content, "Best,\nAda");
    EXPECT_EQ(s.scope, Snippet::Scope::everywhere);
    EXPECT_EQ(s.kind, Snippet::Kind::text);
    EXPECT_TRUE(s.apps.empty());
    EXPECT_TRUE(s.sites.empty());
    EXPECT_FALSE(s.markdown || s.regex || s.archived || s.locked);
    EXPECT_FALSE(s.image);
    EXPECT_FALSE(s.trigger);
    EXPECT_FALSE(s.created); // absent stays absent, never "now"
}

TEST(SnippetJson, EncodesElevenKeysOrFourteenWithOptionalFields) {
    Snippet s = decoded(minimalRecord());
    json plain = toJson(s);
    EXPECT_EQ(plain.size(), 11U);
    for (const char* key : {"image", "trigger", "created"}) {
        EXPECT_FALSE(plain.contains(key)) << key;
    }
    EXPECT_EQ(plain["markdown"], false);
    EXPECT_EQ(plain["apps"], json::array());

    json full = toJson(fullSnippet());
    EXPECT_EQ(full.size(), 14U);
    EXPECT_EQ(full["id"], "0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9");
    EXPECT_EQ(full["scope"], "except");
    EXPECT_EQ(full["trigger"], "tab");
    EXPECT_TRUE(full["created"].is_number_float());
}

TEST(SnippetJson, EveryFieldSurvivesATextRoundTrip) {
    // Every value of each enumeration at least once.
    const Snippet::Scope scopes[] = {Snippet::Scope::everywhere, Snippet::Scope::only,
                                     Snippet::Scope::except, Snippet::Scope::only};
    const TriggerMode triggers[] = {TriggerMode::instant, TriggerMode::delimiter, TriggerMode::tab,
                                    TriggerMode::tab};
    const Snippet::Kind kinds[] = {Snippet::Kind::text, Snippet::Kind::javascript,
                                   Snippet::Kind::shell, Snippet::Kind::applescript};
    for (int i = 0; i < 4; ++i) {
        Snippet s = fullSnippet();
        s.scope = scopes[i];
        s.trigger = triggers[i];
        s.kind = kinds[i];
        EXPECT_EQ(decoded(json::parse(toJson(s).dump())), s) << i;
    }
}

TEST(SnippetJson, DatesRoundTripToTheLastBit) {
    for (double seconds : {0.0, 725760000.0, 725760000.123456789, 0.1 + 0.2, -31622400.5, 1e-9,
                           7.2576e8 + 1.0 / 3.0, 123456789.98765432}) {
        Snippet s = fullSnippet();
        s.created = Date{seconds};
        json record = json::parse(toJson(s).dump());
        ASSERT_TRUE(record["created"].is_number());
        EXPECT_EQ(decoded(record).created->seconds, seconds);
    }
    // Whole seconds written by other tools as JSON integers are dates too.
    json record = minimalRecord();
    record["created"] = 725760000;
    EXPECT_EQ(decoded(record).created, Date{725760000.0});
}

TEST(SnippetJson, AcceptsLowerCaseIdsButWritesUpperCase) {
    json record = minimalRecord();
    record["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_EQ(toJson(decoded(record))["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

TEST(SnippetJson, IgnoresUnknownKeysAndNullOptionals) {
    json record = minimalRecord();
    record["color"] = "blue";
    record["uses"] = 12;
    record["image"] = nullptr;
    record["trigger"] = nullptr;
    record["created"] = nullptr;
    Snippet s = decoded(record);
    EXPECT_FALSE(s.image);
    EXPECT_FALSE(s.trigger);
    EXPECT_FALSE(s.created);
    EXPECT_EQ(toJson(s).size(), 11U);
}

TEST(SnippetJson, RejectsMissingRequiredKeys) {
    for (const char* key : {"id", "abbreviation", "content"}) {
        json record = minimalRecord();
        record.erase(key);
        EXPECT_EQ(rejection(record), "\"" + std::string(key) + "\" is missing");
        record[key] = nullptr;
        EXPECT_NE(rejection(record), "");
    }
    EXPECT_EQ(rejection(json::array()), "the record is not a JSON object");
}

TEST(SnippetJson, RejectsWrongTypesAndUnknownValues) {
    struct Case {
        const char* key;
        json value;
        const char* error;
    };
    const Case cases[] = {
        {"id", "not-a-uuid", "\"id\" is not a UUID: \"not-a-uuid\""},
        {"abbreviation", json::array(), "\"abbreviation\" is not text"},
        {"content", false, "\"content\" is not text"},
        {"scope", "somewhere", "\"scope\" has an unknown value \"somewhere\""},
        {"apps", "org.gnome.Terminal", "\"apps\" is not a list"},
        {"sites", json::array({"a.com", 3}), "\"sites\" holds an entry that is not text"},
        {"markdown", 1, "\"markdown\" is not true or false"},
        {"image", 7, "\"image\" is not text"},
        {"kind", "perl", "\"kind\" has an unknown value \"perl\""},
        {"trigger", "later", "\"trigger\" has an unknown value \"later\""},
        {"created", "2024-01-01", "\"created\" is not a number"},
    };
    for (const auto& c : cases) {
        json record = minimalRecord();
        record[c.key] = c.value;
        EXPECT_EQ(rejection(record), c.error) << c.key;
    }
}

TEST(SiteHost, NormalisesEntriesToTheirHost) {
    struct Case {
        const char* entry;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"Mail.Example.com/inbox ", "mail.example.com"},
        {"https://GitHub.com/pulls?q=1#top", "github.com"},
        {"http://example.com:8080/x", "example.com"},
        {"example.com:443", "example.com"},
        {"https://user:secret@intranet.example.com/", "intranet.example.com"},
        {"ftp://files.example.net", "files.example.net"},
        {"http://[::ffff:10.0.0.1]:80/", "::ffff:10.0.0.1"},
        {"http://192.168.1.10/admin", "192.168.1.10"},
        {"B\u00dcCHER.example", "b\u00fccher.example"},
        {"localhost", std::nullopt},
        {"http://localhost:3000", std::nullopt},
        {"http://[::1]/", std::nullopt},
        {"", std::nullopt},
        {"https:///path.html", std::nullopt},
        {"example.com:port", std::nullopt},
        {"my site.com", std::nullopt},
        {"1 2://example.com", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(siteHost(c.entry), c.host) << '"' << c.entry << '"';
    }
}

TEST(StarterSets, HoldFourSetsOfExactTexts) {
    std::vector<std::string_view> names;
    std::set<std::string_view> abbreviations;
    for (const auto& set : starterSets()) {
        names.push_back(set.name);
        EXPECT_EQ(set.snippets.size(), 4U) << set.name;
        for (const auto& entry : set.snippets) {
            abbreviations.insert(entry.abbreviation);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"Support", "Sales", "Student", "Freelancer"}));
    EXPECT_EQ(abbreviations.size(), 16U);

    const StarterSet* support = starterSet("Support");
    ASSERT_NE(support, nullptr);
    EXPECT_EQ(support->snippets[0].abbreviation, ";thanks");
    EXPECT_EQ(support->snippets[0].content, "Hi {field:Name},\n\nThanks for getting in touch. ");
    const StarterSet* sales = starterSet("Sales");
    ASSERT_NE(sales, nullptr);
    EXPECT_EQ(sales->snippets[2].content,
              "Would {choice:Day=Monday|Tuesday|Wednesday|Thursday|Friday} work for a 20 minute "
              "call?");
    const StarterSet* student = starterSet("Student");
    ASSERT_NE(student, nullptr);
    EXPECT_EQ(student->snippets[0].content, "Dear Professor {field:Surname},\n\n");
    EXPECT_EQ(starterSet("support"), nullptr);
}

TEST(StarterSets, MakeOrdinaryTextSnippetsInOrder) {
    const StarterSet& set = *starterSet("Freelancer");
    auto snippets = makeSnippets(set);
    ASSERT_EQ(snippets.size(), set.snippets.size());
    for (std::size_t i = 0; i < snippets.size(); ++i) {
        EXPECT_EQ(snippets[i].abbreviation, set.snippets[i].abbreviation);
        EXPECT_EQ(snippets[i].content, set.snippets[i].content);
        EXPECT_EQ(snippets[i].kind, Snippet::Kind::text);
        EXPECT_TRUE(snippets[i].created);
    }
    EXPECT_NE(snippets[0].id, snippets[1].id);
    EXPECT_NE(makeSnippets(set)[0].id, snippets[0].id);
}

} // namespace
} // namespace quillet
