#include "library/Snippet.h"

#include "library/Site.h"
#include "library/StarterSets.h"

#include <gtest/gtest.h>
#include <set>

namespace quillet {
namespace {

using nlohmann::json;

// Other tools write ids in lower case.
const json minimalRecord = json::parse(
    R"({"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "abbreviation": ";sig", "content": "Hi"})");
// Every key a record can have, none at its default.
const json fullRecord = json::parse(R"({"id": "0A1B2C3D-4E5F-4071-8293-A4B5C6D7E8F9",
    "abbreviation": "\\bteh\\b", "content": "the", "scope": "except", "sites": ["mail.example.com"],
    "apps": ["org.gnome.Terminal", "com.apple.Terminal"], "markdown": true, "image": "logo.png",
    "regex": true, "kind": "shell", "archived": true, "locked": true, "trigger": "tab",
    "created": 725760000.123456789})");

Snippet decoded(const json& record) {
    std::string error;
    auto snippet = snippetFromJson(record, error);
    EXPECT_TRUE(snippet.has_value()) << error;
    return snippet.value_or(Snippet{});
}

std::string rejection(const json& record) {
    std::string error;
    EXPECT_FALSE(snippetFromJson(record, error).has_value()) << record.dump();
    return error;
}

TEST(Snippet, IsBlankNeedsEditorAndFirstLine) {
    Snippet blank, newline, image, locked;
    blank.abbreviation = " \t ";
    newline.abbreviation = "\n"; // only blanks and tabs count as nothing
    image.image = "";
    locked.locked = true;
    EXPECT_TRUE(blank.isBlank());
    EXPECT_FALSE(newline.isBlank() || image.isBlank() || locked.isBlank());

    Snippet s;
    for (auto [content, needs] : {std::pair{"Hello {date} {cursor} {field:Name} {clipboar}", false},
                                  {"{key:enter}", true},
                                  {"{clipboard}", true},
                                  {"{snippet:;sig}", true}}) {
        s.content = content;
        EXPECT_EQ(s.needsEditor(), needs) << content;
    }
    Snippet pattern, script;
    pattern.regex = true;
    script.kind = Snippet::Kind::javascript;
    EXPECT_TRUE(pattern.needsEditor() && script.needsEditor());
    // U+00C5 ends in the byte 0x85, a line break in Latin-1 but not in UTF-8.
    for (auto [content, first] : {std::pair{"caf\u00e9 \u00c5", "caf\u00e9 \u00c5"},
                                  {"Hi,\r\nthere", "Hi,"},
                                  {"Hi,\u2028there", "Hi,"},
                                  {"\nlater", ""}}) {
        s.content = content;
        EXPECT_EQ(s.firstLine(), first) << content;
    }
}

TEST(SnippetJson, MinimalRecordTakesDefaultsAndIgnoresUnknownKeys) {
    Snippet expected;
    expected.id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    expected.abbreviation = ";sig";
    expected.content = "Hi";
    json extra = minimalRecord;
    extra.update({{"color", "blue"}, {"uses", 12}, {"image", nullptr}, {"created", nullptr}});
    for (const json& record : {minimalRecord, extra}) {
        Snippet s = decoded(record);
        EXPECT_EQ(s, expected) << record.dump(); // created absent stays absent, never "now"
    }
}

TEST(SnippetJson, EveryFieldAndDateSurvivesATextRoundTrip) {
    const char* scopes[] = {"everywhere", "only", "except"};
    const char* triggers[] = {"instant", "delimiter", "tab"};
    const char* kinds[] = {"text", "javascript", "shell", "applescript"};
    // The last is whole seconds, as other tools write them.
    const json dates[] = {0.0, 725760000.123456789, -1.5, 1e-9, 7.2576e8 + 1 / 3.0, 725760000};
    for (int i = 0; i < 6; ++i) {
        json record = fullRecord;
        record.update({{"scope", scopes[i % 3]}, {"trigger", triggers[i % 3]}});
        record.update({{"kind", kinds[i % 4]}, {"created", dates[i]}});
        EXPECT_EQ(toJson(decoded(json::parse(record.dump()))), record) << i;
    }
}

TEST(SnippetJson, RejectsMissingKeysWrongTypesAndUnknownValues) {
    for (const char* key : {"id", "abbreviation", "content"}) {
        json record = minimalRecord;
        record.erase(key);
        EXPECT_EQ(rejection(record), "\"" + std::string(key) + "\" is missing");
    }
    const std::tuple<const char*, json, const char*> cases[] = {
        {"id", "E621E1F8C36C495A93FC0C247A3E6E5F",
         "\"id\" is not a UUID: \"E621E1F8C36C495A93FC0C247A3E6E5F\""},
        {"content", false, "\"content\" is not text"},
        {"scope", "somewhere", "\"scope\" has an unknown value \"somewhere\""},
        {"sites", json::array({"a.com", 3}), "\"sites\" holds an entry that is not text"},
        {"markdown", 1, "\"markdown\" is not true or false"},
        {"kind", "perl", "\"kind\" has an unknown value \"perl\""},
        {"trigger", "later", "\"trigger\" has an unknown value \"later\""},
        {"created", "2024-01-01", "\"created\" is not a number"},
    };
    for (const auto& [key, value, error] : cases) {
        json record = minimalRecord;
        record[key] = value;
        EXPECT_EQ(rejection(record), error) << key;
    }
}

TEST(SiteHost, NormalisesEntriesToTheirHost) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Mail.Example.com/inbox ", "mail.example.com"},
        {"https://user:secret@GitHub.com:8080/pulls?q=1#top", "github.com"},
        {"http://[::ffff:10.0.0.1]:80/", "::ffff:10.0.0.1"},
        {"B\u00dcCHER.example", "b\u00fccher.example"},
        {"localhost", std::nullopt},
        {"https:///path.html", std::nullopt},
        {"example.com:port", std::nullopt},
        {"my site.com", std::nullopt},
    };
    for (const auto& [entry, host] : cases) {
        EXPECT_EQ(siteHost(entry), host) << '"' << entry << '"';
    }
}

TEST(StarterSets, MakeFreshSnippetsWithAbbreviationsOfTheirOwn) {
    std::set<std::string> abbreviations;
    for (const auto& set : starterSets()) {
        const auto snippets = makeSnippets(set);
        ASSERT_GE(snippets.size(), 2U) << set.name;
        EXPECT_NE(snippets[0].id, snippets[1].id);
        for (const Snippet& s : snippets) {
            EXPECT_TRUE(s.created && abbreviations.insert(s.abbreviation).second) << s.abbreviation;
        }
    }
}

} // namespace
} // namespace quillet
