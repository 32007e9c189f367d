// The kit's texts: the skill's front matter, headings and table, the three
// manifest templates, the Gemini head, the README's parts, and that every
// text is UTF-8 ending with one line feed.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/KitHome.h"

namespace ai::testing {
namespace {

const std::vector<std::string> kKitTexts = {"launcher/tovc-mcp",
                                            "setup/tovc-ai-setup",
                                            "skill/tovc/SKILL.md",
                                            "README.md",
                                            "claude/marketplace.template.json",
                                            "claude/plugin.template.json",
                                            "gemini/gemini-extension.template.json",
                                            "gemini/GEMINI.head.md"};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
  // Decodes one character per round: the lead byte gives the length and the first bits, the loop
  // adds the rest, and the code point is judged only when whole. An empty text is valid.
  std::size_t i = 0;
  while (i < text.size()) {
    // Where char is signed, a byte from 0x80 up is negative; without the cast it would pass as
    // ASCII below.
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    // The smallest code point that needs this many bytes; a smaller result is an overlong form.
    unsigned min = 0;
    unsigned code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // The bytes C1 81 would give 0x41, which is below 0x80, so they are refused at the end
      // although their bit patterns fit.
      extra = 1, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the last byte needed. A three-byte lead at 0 in a two-byte text
    // gives 2 >= 2 and is refused before the loop reads past the end.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E6 B8 AC goes 0x6, 0x1B8, 0x6E2C.
      code = (code << 6) | (d & 0x3F);
    }
    // The range tests are needed because the bit patterns allow more: ED A0 80 gives the surrogate
    // 0xD800, and a four-byte form can reach 0x1FFFFF.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

TEST(KitTexts, AreUtf8AndEndWithOneLineFeed) {
  for (const std::string& name : kKitTexts) {
    const std::string text = ReadKitText(name);
    // Needed first, as an empty text would pass IsUtf8. ASSERT leaves the test, so the names after
    // an empty text go unchecked in that run.
    ASSERT_FALSE(text.empty()) << name;
    EXPECT_TRUE(IsUtf8(text)) << name;
    // A byte order mark is valid UTF-8, so IsUtf8 lets it through and it needs a check of its own.
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF")) << name;
    EXPECT_EQ(text.find('\r'), std::string::npos) << name;
    EXPECT_TRUE(text.ends_with("\n") && !text.ends_with("\n\n")) << name;
  }
}

TEST(KitTexts, ScriptsAreShellScripts) {
  EXPECT_TRUE(ReadKitText("launcher/tovc-mcp").starts_with("#!/bin/sh\n"));
  EXPECT_TRUE(ReadKitText("setup/tovc-ai-setup").starts_with("#!/bin/sh\n"));
}

TEST(KitTexts, SkillFrontMatterAndHeadings) {
  const std::vector<std::string> lines = SplitLines(ReadKitText("skill/tovc/SKILL.md"));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "---");
  EXPECT_EQ(lines[1], "name: tovc");
  // The adjacent literals join into one string, so the description must stand on a single line of
  // the front matter, and where the literals break means nothing.
  EXPECT_EQ(
      lines[2],
      "description: "
      "日本の座標・測量の計算は記憶や Web 検索で答えず、Tovrel の tovc（MCP の tovc_* "
      "ツール、無ければ tovc "
      "コマンド）で計算する。対象は地震時の地殻変動補正量（PatchJGD・熊本地震・能登半島地震・東北地"
      "方太平洋沖地震など「"
      "◯◯地震で△△はどれだけ動いた・補正量は」）、座標変換（JGD2024・JGD2011・JGD2000・東京測地系・W"
      "GS84、緯度経度・"
      "平面直角座標系 1〜19 "
      "系・UTM、EPSG）、ジオイド高・標高と楕円体高、今期座標の補正（セミ・ダイナミック・定常時〔"
      "POS2JGD〕）やジオイドの新旧差の全国の最大、同梱データの版、2 "
      "点の距離・方位角・方向角・縮尺係数、面積・周長、"
      "地点が何系か、SIMA・DXF・CSV・Shapefile・GeoJSON・KML・GeoPackage "
      "などの測量ファイルの変換・点検・比較。地名しかなければ先に緯度経度を確かめてから使う。");
  EXPECT_EQ(lines[3], "---");

  // The headings, in order, and nothing else at those levels.
  std::vector<std::string> headings;
  for (const std::string& line : lines) {
    // The blank after the marks keeps ### headings out. A line like this inside a code block would
    // be collected as well.
    if (line.starts_with("# ") || line.starts_with("## ")) headings.push_back(line);
  }
  EXPECT_EQ(headings,
            (std::vector<std::string>{"# tovc（Tovrel）を使う", "## どれを使うか", "## 決まり"}));
}

TEST(KitTexts, SkillOpensWithTheBoldParagraph) {
  const std::string body = SkillBody(ReadKitText("skill/tovc/SKILL.md"));
  const std::vector<std::string> lines = SplitLines(body);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "# tovc（Tovrel）を使う");
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(lines[2].starts_with("**") && lines[2].ends_with("**")) << lines[2];
  for (const char* word :
       {"tovc", "国土地理院", "PatchJGD", "ジオイド", "SemiDyna", "記憶", "Web 検索"}) {
    EXPECT_NE(lines[2].find(word), std::string::npos) << word;
  }
}

TEST(KitTexts, SkillTableRowForRow) {
  const std::vector<std::string> expected = {
      "| 聞かれたこと | MCP | コマンド |",
      "|---|---|---|",
      "| 地震でどれだけ動いたか・その地点の地震時の補正量 | `tovc_quake`（operation=at） | `tovc "
      "quake at <緯度> "
      "<経度> --from jgd2011` |",
      "| 地震の一覧・名前から ID | `tovc_quake`（operation=list） | `tovc quake list` |",
      "| その地震で一番動いた所 | `tovc_quake`（operation=max） | `tovc quake max --event <ID>` |",
      "| 今期座標の補正（jgd2024c・jgd2024d）の全国最大 | "
      "`tovc_quake`（operation=max・event=jgd2024c／jgd2024d） "
      "| `tovc quake max --event jgd2024d` |",
      "| 1 点の座標変換・変換でどれだけ動いたか（移動量・向き） | `tovc_point`（結果の movement） "
      "| `tovc point "
      "<値1> <値2> [<高さ>] --from <系> --to <系>` |",
      "| ジオイド高 | `tovc_geoid` | `tovc geoid <緯度> <経度> --from jgd2011` |",
      "| ジオイドの新旧差（2011→2024）の全国の最大・最小 | `tovc_geoid`（operation=max） | `tovc "
      "geoid max` |",
      "| 同梱データの版（pos2jgd 202610 など） | `tovc_info`（data.datasets） | `tovc info` |",
      "| その地点のまとめ（何系・UTM 帯・ジオイド・地震） | `tovc_inspect` | `tovc inspect <緯度> "
      "<経度> --from "
      "jgd2011` |",
      "| 2 点の距離・方位角 | `tovc_measure` | `tovc measure distance <点1> <点2> --crs <系>` |",
      "| ファイルの変換・点検・面積・比較 | "
      "`tovc_convert`・`tovc_check`・`tovc_geometry`・`tovc_diff` | `tovc "
      "convert`・`check`・`geometry`・`diff` |",
  };
  std::vector<std::string> rows;
  for (const std::string& line : SplitLines(ReadKitText("skill/tovc/SKILL.md"))) {
    // Takes table lines from the whole text, front matter included, so a second table anywhere
    // fails the comparison, as does a changed order.
    if (line.starts_with("|")) rows.push_back(line);
  }
  EXPECT_EQ(rows, expected);
}

TEST(KitTexts, SkillRulesInOrder) {
  const std::string skill = ReadKitText("skill/tovc/SKILL.md");
  const std::size_t rules = skill.find("\n## 決まり\n");
  ASSERT_NE(rules, std::string::npos);
  std::vector<std::string> items;
  for (const std::string& line : SplitLines(skill.substr(rules))) {
    // Each rule has to be a single line starting with the dash; continuation lines and nested
    // items are not collected. A list after this section would count too.
    if (line.starts_with("- ")) items.push_back(line);
  }
  // One rule each, in the order given, known by a word only it has.
  const std::vector<std::string> marks = {
      "熊本地震", "推測",     "地名", "dataVersion",   "pos2jgdVersions", "movement",      "points",
      "edgeNote", "excluded", "hole", "expiryWarning", "as_is",           "allowedFolders"};
  ASSERT_EQ(items.size(), marks.size());
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_NE(items[i].find(marks[i]), std::string::npos) << i << ": " << items[i];
  }
  // Indexes follow marks: 4 is the pos2jgdVersions rule, 6 the points rule and 12 the
  // allowedFolders rule. A rule inserted before one of them shifts these numbers too.
  EXPECT_NE(items[4].find("`jgd2024d@202607:jp:9`"), std::string::npos);
  EXPECT_NE(items[6].find("64"), std::string::npos);
  EXPECT_NE(items[12].find("`tovc-ai-setup allow <フォルダ>`"), std::string::npos);
}

TEST(KitTexts, GeminiHeadIsHeadingBlankLineAndParagraph) {
  EXPECT_EQ(ReadKitText("gemini/GEMINI.head.md"),
            "# Tovrel の tovc（この拡張）\n\n"
            "日本の座標・測量の計算（地震時の地殻変動補正量・座標変換と移動量・ジオイド高・今期座標"
            "の補正やジオイドの新旧差の"
            "全国の最大・距離・面積・測量ファイルの変換）を聞かれたら、記憶や Web "
            "検索で答えず、この拡張の MCP サーバー tovc "
            "のツール（tovc_quake・tovc_point・tovc_geoid・tovc_inspect "
            "など）で計算してください。詳しくはスキル tovc に従ってください。\n");
}

TEST(KitTexts, GeminiFileOfTheKitHasOneEmptyLineBeforeTheSkill) {
  // Reads the GEMINI.md found under the kit folder of a fresh KitHome, not the source texts, and
  // so checks how head and skill were joined.
  KitHome home;
  const std::string gemini = ReadBytes(home.K + "/gemini/tovrel/GEMINI.md");
  EXPECT_TRUE(gemini.starts_with("# Tovrel の tovc（この拡張）\n\n"));
  // The head ends with one line feed, so the second one found here is the empty line put between
  // the two texts.
  EXPECT_NE(gemini.find("ください。\n\n# tovc（Tovrel）を使う\n"), std::string::npos);
  // No line of three dashes means the skill's front matter was left out; the table's separator
  // line starts with a bar and is not equal to it.
  for (const std::string& line : SplitLines(gemini)) EXPECT_NE(line, "---");
}

// Parses the template with its placeholders still in place; they sit inside strings, so it is
// valid JSON already. Bad JSON throws, which GoogleTest reports as a failure of the calling test.
nlohmann::json Template(const std::string& name) {
  return nlohmann::json::parse(ReadKitText(name));
}

TEST(KitTexts, MarketplaceTemplate) {
  const nlohmann::json doc = Template("claude/marketplace.template.json");
  // at() throws on a missing key, so an absent field fails the test instead of comparing as null.
  EXPECT_EQ(doc.at("name"), "tovrel");
  EXPECT_EQ(doc.at("owner").at("name"), "Tovrel");
  EXPECT_TRUE(doc.at("owner").at("url").get<std::string>().starts_with("https://"));
  EXPECT_EQ(
      doc.at("metadata"),
      (nlohmann::json{
          {"description", "Tovrel（日本の座標変換・測量ファイル変換）の AI ツール用プラグイン"}}));
  ASSERT_EQ(doc.at("plugins").size(), 1u);
  const nlohmann::json& plugin = doc.at("plugins").at(0);
  EXPECT_EQ(plugin.at("name"), "tovrel");
  EXPECT_EQ(plugin.at("source"), "./plugins/tovrel");
  EXPECT_EQ(
      plugin.at("description"),
      "Tovrel の tovc を MCP とスキルで使う（座標変換・地震時の補正量・ジオイド・測量ファイル）");
  EXPECT_EQ(plugin.at("version"), "@VERSION@");
  // Indented by two blanks.
  EXPECT_TRUE(
      ReadKitText("claude/marketplace.template.json").starts_with("{\n  \"name\": \"tovrel\",\n"));
}

TEST(KitTexts, PluginTemplate) {
  const nlohmann::json doc = Template("claude/plugin.template.json");
  EXPECT_EQ(doc.at("name"), "tovrel");
  EXPECT_EQ(doc.at("version"), "@VERSION@");
  EXPECT_EQ(doc.at("description"),
            "Tovrel の tovc（日本の座標変換・地震時の補正量・ジオイド・測量ファイルの変換）を MCP "
            "とスキルで使う。座標・測量の値は記憶や検索で答えず tovc で計算する。");
  EXPECT_EQ(doc.at("author").at("name"), "Tovrel");
  // One web page for the author and the home page.
  EXPECT_EQ(doc.at("author").at("url"), doc.at("homepage"));
  EXPECT_EQ(doc.at("keywords"),
            (nlohmann::json{"測量", "座標変換", "JGD2024", "PatchJGD", "地殻変動補正", "ジオイド",
                            "平面直角座標系", "SIMA"}));
  // The whole object is compared: tovc is the one server, and args has to be present as an empty
  // array, since a null or absent one is unequal. The ${...} part is literal text that nothing
  // here expands.
  EXPECT_EQ(doc.at("mcpServers"),
            (nlohmann::json{{"tovc",
                             {{"command", "${CLAUDE_PLUGIN_ROOT}/bin/tovc-mcp"},
                              {"args", nlohmann::json::array()}}}}));
}

TEST(KitTexts, GeminiExtensionTemplate) {
  const nlohmann::json doc = Template("gemini/gemini-extension.template.json");
  EXPECT_EQ(doc.at("name"), "tovrel");
  EXPECT_EQ(doc.at("version"), "@VERSION@");
  EXPECT_EQ(doc.at("description"),
            "Tovrel の tovc（日本の座標変換・地震時の補正量・ジオイド・測量ファイルの変換）を MCP "
            "とスキルで使う。");
  EXPECT_EQ(doc.at("contextFileName"), "GEMINI.md");
  EXPECT_EQ(doc.at("mcpServers"),
            (nlohmann::json{{"tovc",
                             {{"command", "${extensionPath}${/}bin${/}tovc-mcp"},
                              {"args", nlohmann::json::array()}}}}));
}

TEST(KitTexts, ReadmeInItsFourParts) {
  const std::string readme = ReadKitText("README.md");
  const std::vector<std::string> lines = SplitLines(readme);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "# Tovrel の tovc を AI ツールで使う（Claude Code・Gemini CLI・Codex・VS Code）");
  const std::size_t install = readme.find("\n## 入れ方（mac・Linux）\n");
  const std::size_t tools = readme.find("\n## 各ツールに入る物\n");
  ASSERT_NE(install, std::string::npos);
  ASSERT_NE(tools, std::string::npos);
  EXPECT_LT(install, tools);
  // The fences are part of the match, so the command has to be alone in its code block.
  EXPECT_NE(readme.find("```\n./tovc-ai-setup all\n```"), std::string::npos);
  EXPECT_NE(readme.find("```\n~/.local/share/tovrel-ai/tovc-ai-setup allow ~/測量データ\n```"),
            std::string::npos);
  for (const char* row :
       {"| Claude Code | プラグイン tovrel（マーケットプレイス tovrel・user スコープ） | "
        "プラグインのスキル tovc |",
        "| Gemini CLI | 拡張 tovrel | 拡張のスキル tovc と GEMINI.md |",
        "| Codex | `~/.codex/config.toml` の `[mcp_servers.tovc]` | `~/.agents/skills/tovc` |",
        "| VS Code（Copilot） | ユーザーの `mcp.json` の `servers.tovc` | `~/.agents/skills/tovc` "
        "|"}) {
    EXPECT_GT(readme.find(row), tools) << row;
  }
  // This relies on SplitLines giving no empty entry for the line feed that ends the file.
  EXPECT_EQ(lines.back(),
            "地震時の補正・ジオイドの値は国土地理院のパラメータを加工したもので、公共測量には使用で"
            "きません。精度は保証され"
            "ません。");
}

}  // namespace
}  // namespace ai::testing
