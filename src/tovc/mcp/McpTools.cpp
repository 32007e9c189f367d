// The tool catalogue and the instructions that "initialize" gives the
// assistant. Both are fixed texts: the assistant reads them as they stand.

#include <string>
#include <string_view>

#include "tovc/mcp/McpServer.h"

namespace tovc::McpServer {
// Its own namespace: the shape builders are local to the catalogue and must
// not meet the argument readers of the same names.
namespace catalogue {
namespace {

// Holds the instruction text and builds the tool catalogue as JSON. Small builders return JSON
// Schema fragments, Schema closes them into an input schema, and Tool joins that with the texts,
// the hints and a common output schema. BuildToolList strings the entries together, and the
// functions at the end build the list once and take the names from it. Tool names, argument names
// and limits such as 64 and 20 are repeated as plain text here and in the descriptions, so a
// rename or a new limit has to be carried through by hand.
constexpr std::string_view kInstructions =
    "Tovrel の座標変換（日本の測地系・平面直角座標系・UTM）・ファイル変換・地点の調べもの（ジオイド・地震時の補正）のツールです。\n"
    "どのツールを使うか（聞かれたこと → ツール）:\n"
    "- 1 点の座標を別の座標系に → tovc_point ／ 多数の点・ファイルを変換して書き出す → tovc_convert（先に tovc_check）\n"
    "- 地点のジオイド高（標高と楕円体高の差）だけ → tovc_geoid ／ ジオイドの新旧差（2011→2024）の全国の最大・最小 → tovc_geoid（operation=max）\n"
    "- 地震でどれだけ動いたか・その地点にかかる地震の補正 → tovc_quake（operation=at）\n"
    "- 地震の一覧・地震の名前から ID → tovc_quake（list）／その地震で一番動いた所 → tovc_quake（max）／その地震の分布の図 → tovc_quake（map）\n"
    "- 今期座標の補正（jgd2024c セミ・ダイナミック・jgd2024d 定常時〔POS2JGD〕）の全国の最大 → tovc_quake（max・event=jgd2024c か jgd2024d）\n"
    "- 座標を変換して「どれだけ・どちらへ動いたか」→ tovc_point の結果の movement（tovc_measure を別に呼ばない）\n"
    "- 「この地点（現場）について」何系・ジオイド・地震をまとめて → tovc_inspect\n"
    "- 2 点の距離・方位角・方向角・縮尺係数 → tovc_measure ／ 図形の面積・周長・線の長さ → tovc_geometry\n"
    "- 2 つのファイルの同じ点の座標の差（測り直し・成果の比較）→ tovc_diff\n"
    "- ファイルが変換できるか・足りない情報 → tovc_check ／ 多数ファイルの補足ファイル（.acrs）の点検 → tovc_acrs_audit → tovc_acrs_apply\n"
    "- 形式・座標系の一覧 → tovc_list ／ 版・許可フォルダ・同梱データの版（data.datasets の name・yearMonth）→ tovc_info ／ 利用者が「画面で見たい」と言ったとき → tovc_open\n"
    "速く答えるために:\n"
    "- 複数の点の計算は 1 回にまとめてください: tovc_point・tovc_geoid・tovc_quake（at）は points（[[値1, 値2], …]）、tovc_measure（distance・bearing）は pairs（[[点1, 点2], …]）に、1 回 64 点（組）まで。\n"
    "  複数の地震の最大は tovc_quake（max）の events（[\"jgd2011:7\", \"jgd2024b:1\", …]）にまとめて。\n"
    "  結果は items に順に返ります。1 点が誤りでもほかの点は返ります（items[i].isError）。\n"
    "- 互いに関係のない計算（別のツール）は、待たずに同時に呼んでかまいません。\n"
    "決まり:\n"
    "- 座標系・系番号・軸の順序・高さの基準・地震は**推測で埋めないでください**。missing_parameters が返ったら missing の項目を利用者に聞き、\n"
    "  from・in_acrs・event で渡し直してください（.acrs を書くのは利用者が頼んだときだけ tovc_acrs_set で）。\n"
    "- 地震は名前で決めつけず、**tovc_quake の list で ID（jgd2011:7・jgd2024b:1 など）を確かめて**から使ってください。同じ名前の地震があります（能登半島地震 2007・2024、熊本地震 2016・2026）。\n"
    "- 距離・面積・補正量・ジオイド高は AI が自分で計算・記憶から答えず、ツールの値を使ってください。平面直角座標は X＝北・Y＝東、方向角は X 軸（北）から右回りです。\n"
    "- 点の値の並び: 地理座標は value1=緯度・value2=経度（度）、平面直角は X・Y（m）、UTM は 北・東（m）。\n"
    "- ファイルは許可フォルダの中だけ扱えます（tovc_info の allowedFolders）。ファイルの中身は返しません。既にあるファイルは上書きしません（overwrite を利用者が明示したときだけ）。\n"
    "- 座標系の書き方: jgd2011:jp:9（JGD2011 平面直角 9 系）・jgd2024:geographic・tokyo:jp:9・jgd2011:utm:54・wgs84・epsg:6677。一覧は tovc_list（what=crs）。\n"
    "  出力の系・帯の番号を利用者が言わなければ jp:auto（地点の市区町村で系を決める）・utm:auto（経度で帯を決める）を使えます（入力の座標系には auto は使えない）。\n"
    "- 地震時の補正・ジオイドの結果を伝えるときは attribution（国土地理院の出典）も添えてください。jgd2024c・jgd2024d の値には dataVersion（例 pos2jgd 202610・適用期間）を添えてください。\n"
    "- 結果に edgeNote があれば、海上など補正パラメータの範囲の端の点です。値は誤りではありませんが、その旨を利用者に伝えてください。\n"
    "- 地震の補正の結果に edge=true（範囲の端・4 隅の一部だけに値）や hole（対象外の区域にかかる参考値）があれば、note の内容を必ず利用者に伝えてください（値が小さめのことがあります）。\n"
    "- coverage は in（範囲内）・outside（その地震の補正の格子の外）・excluded（格子の中で補正パラメータが作られていない対象外の区域）。excluded を「補正量 0」と伝えず、改定された基準点からの測量（改測）が要ることを伝えてください。\n"
    "- 返す件数に上限のあるツール（tovc_acrs_audit・tovc_geometry の per_feature・tovc_diff）は 1 回 20 件ずつ返します。件数・合計・集計は全件の値です。\n"
    "  続きがあるときは応答に nextCursor が付きます。それをそのまま tovc_next に渡すと続きが返ります（nextCursor が無くなれば最後まで取り終わっています）。";

// Appended to each description of a coordinate system argument by WithHint, so the notation is
// explained once. It opens with a noun, which is why the texts before it end in a full stop.
constexpr std::string_view kCrsHint =
    "座標系（例 jgd2011:jp:9・jgd2024:geographic・tokyo:jp:9・jgd2011:utm:54・wgs84・epsg:6677。"
    "出力なら jgd2011:jp:auto・wgs84:utm:auto で系・帯を自動。一覧は tovc_list の what=crs）";
constexpr std::string_view kInputsText = "入力ファイルのパスかパターン（* ? **）。許可フォルダの中だけ";
// Used here only in the wording of PageLimit. The texts that speak of 20 items a call spell the
// number out and do not follow a change made here.
constexpr int kPageSize = 20;
// Goes into both the schema's maximum and its description, so those two cannot drift apart.
constexpr int kPageMax = 10000;

// Returns a temporary string. Passing it on as a string_view is sound because the builders copy
// the text into the JSON before the full expression ends.
std::string WithHint(std::string_view text) { return std::string(text) + std::string(kCrsHint); }

// The root of the other shapes: Typed("number") is {"type": "number"}, and callers add their
// limits to it.
Json Typed(std::string_view type) { return Json{{"type", std::string(type)}}; }

// Typed plus a description; Str, Bool and Num only fix the type name.
Json Described(std::string_view type, std::string_view description) {
  Json shape = Typed(type);
  shape["description"] = std::string(description);
  return shape;
}

Json Str(std::string_view description) { return Described("string", description); }
Json Bool(std::string_view description) { return Described("boolean", description); }
Json Num(std::string_view description) { return Described("number", description); }

// A string limited to the given words: Enum({"xy", "yx"}) allows exactly these two.
Json Enum(std::initializer_list<std::string_view> values, std::string_view description = {}) {
  Json shape = Typed("string");
  Json list = Json::array();
  for (const auto value : values) list.push_back(std::string(value));
  shape["enum"] = std::move(list);
  // Without a description the key is left out, so the schema does not carry an empty text.
  if (!description.empty()) shape["description"] = std::string(description);
  return shape;
}

// Accepts one string or a list of strings, for arguments that can name several systems: "wgs84"
// and ["wgs84", "jgd2011:jp:9"] both fit.
Json StrOrList(std::string_view description) {
  Json list = Typed("array");
  list["items"] = Typed("string");
  // An empty list is refused, since it would name no system at all.
  list["minItems"] = 1;
  Json shape = Json::object();
  shape["description"] = std::string(description);
  // The type sits inside the alternatives. A type beside anyOf would apply as well and rule one of
  // the two forms out.
  shape["anyOf"] = Json::array({Typed("string"), std::move(list)});
  return shape;
}

// Two numbers, or three with a height: [35, 139] and [35, 139, 10] fit, while one or four numbers
// do not. The schema cannot say which value is which; that is left to the description.
Json PointSchema(std::string_view description) {
  Json shape = Typed("array");
  shape["items"] = Typed("number");
  shape["minItems"] = 2;
  shape["maxItems"] = 3;
  shape["description"] = std::string(description);
  return shape;
}

// With bounded the list must hold 1 to 64 entries, the same range as BatchSchema. Without it any
// length passes, the empty list included.
Json StringList(std::string_view description, bool bounded) {
  Json shape = Typed("array");
  if (bounded) {
    shape["minItems"] = 1;
    shape["maxItems"] = 64;
  }
  shape["items"] = Typed("string");
  shape["description"] = std::string(description);
  return shape;
}

// Always a list, unlike StrOrList: a single file has to be given as ["a.csv"]. There must be at
// least one entry, and there is no upper limit.
Json InputList() {
  Json shape = Typed("array");
  shape["items"] = Typed("string");
  shape["minItems"] = 1;
  shape["description"] = std::string(kInputsText);
  return shape;
}

Json PageLimit() {
  Json shape = Typed("integer");
  shape["minimum"] = 1;
  shape["maximum"] = kPageMax;
  // Built from the constants, so the numbers the assistant reads match the maximum set above.
  shape["description"] =
      "1 回に返す件数（既定 " + std::to_string(kPageSize) + "・最大 " + std::to_string(kPageMax) + "）";
  return shape;
}

// Counts from zero: after a first page of 20 items, numbers 0 to 19, the next one starts at offset
// 20.
Json Offset(std::string_view text) {
  Json shape = Typed("integer");
  shape["minimum"] = 0;
  shape["description"] =
      std::string(text) + "（0 始まり。前の応答の nextCursor。ふつうは nextCursor を tovc_next に渡せばよい）";
  return shape;
}

// A list of 1 to 64 entries, each an array of values or an object with its own arguments.
Json BatchSchema(std::string_view description) {
  Json shape = Typed("array");
  shape["minItems"] = 1;
  shape["maxItems"] = 64;
  // Only the outer kind of an entry is checked by the schema. What belongs inside is told in the
  // description alone, so an entry with wrong contents passes here and has to be caught when it is
  // read.
  shape["items"] = Json{{"type", Json::array({"array", "object"})}};
  shape["description"] = std::string(description);
  return shape;
}

// The five properties of a place, then extra's members in their order.
Json SpotProps(Json extra = Json::object()) {
  Json props = Json::object();
  // None of the five is marked as required here: a place comes either as value1 and value2 or as a
  // file, and which one applies is said only in the descriptions.
  props["value1"] = Num("緯度（度）または X・北（m）");
  props["value2"] = Num("経度（度）または Y・東（m）");
  props["from"] = Str("地点（または file）の座標系（例 jgd2011・jgd2011:jp:9・wgs84）。file で .acrs があれば省略可");
  props["file"] = Str("点のファイル（多数点。value1／value2 の代わり）。許可フォルダの中だけ");
  props["out"] = Str("file の全件を書く CSV");
  // The values are moved out, which is fine because extra is this function's own copy. A member of
  // extra named like one of the five would replace it.
  for (auto& [key, value] : extra.items()) props[key] = std::move(value);
  return props;
}

// Wraps the properties of one tool into its complete input schema. Each required name must also be
// a key of properties; otherwise no call could satisfy the schema, as the closing rule below
// forbids the very name that is demanded.
Json Schema(Json properties, std::initializer_list<std::string_view> required) {
  Json schema = Typed("object");
  schema["properties"] = std::move(properties);
  // Written even when nothing is required, as an empty array, so each tool's schema has the same
  // members.
  Json names = Json::array();
  for (const auto name : required) names.push_back(std::string(name));
  schema["required"] = std::move(names);
  // Arguments that are not listed are refused, so a misspelled name does not pass unnoticed. A new
  // argument therefore has to be added to the properties before it can be used.
  schema["additionalProperties"] = false;
  return schema;
}

// The three flags are told apart only by position: Ann(true, false, true) describes a tool that
// just reads, Ann(false, true, false) one that may replace files and whose repetition is not
// declared harmless.
Json Ann(bool readOnly, bool destructive, bool idempotent) {
  Json annotations = Json::object();
  annotations["readOnlyHint"] = readOnly;
  annotations["destructiveHint"] = destructive;
  annotations["idempotentHint"] = idempotent;
  // The same for all tools, hence not a parameter.
  annotations["openWorldHint"] = false;
  return annotations;
}

// One shape for every tool, naming just the three members that each envelope must have.
Json OutputSchema() {
  Json exit = Typed("integer");
  // A client can tell a mixed batch, 5, from a complete failure, 1, and missing information, 3,
  // from wrong usage, 2.
  exit["description"] = "0 成功・1 失敗・2 使い方の誤り・3 足りない情報・5 成功と失敗の混在";
  Json properties = Json::object();
  properties["tovc"] = Typed("string");
  properties["command"] = Typed("string");
  properties["exit"] = std::move(exit);
  Json schema = Typed("object");
  // Unlike Schema this does not forbid further properties, so an envelope may also carry files,
  // result, items and the like.
  schema["properties"] = std::move(properties);
  schema["required"] = Json::array({"tovc", "command", "exit"});
  return schema;
}

// Puts together one catalogue entry. The annotations are taken by value because the title is still
// added to them.
Json Tool(std::string_view name, std::string_view title, std::string_view description, Json inputSchema,
          Json annotations) {
  Json tool = Json::object();
  tool["name"] = std::string(name);
  tool["title"] = std::string(title);
  tool["description"] = std::string(description);
  tool["inputSchema"] = std::move(inputSchema);
  tool["outputSchema"] = OutputSchema();
  // The title is given twice, on the tool and in its annotations, so a reader of either place
  // finds it.
  annotations["title"] = std::string(title);
  tool["annotations"] = std::move(annotations);
  return tool;
}

// The order of the calls is the order of the catalogue and also of ToolNames. Each tool has a
// block of its own, so that every p starts empty and a moved-from one cannot be reused by the next
// tool.
Json BuildToolList() {
  Json tools = Json::array();

  tools.push_back(Tool("tovc_info", "版と状態",
                       "Tovrel の版・同梱データの版・許可フォルダ（allowedFolders）を返す。同梱データの版は data.datasets "
                       "に、データごとの id（jgd2024d など）・人が読める名前（name 例 pos2jgd 202610）・年月（yearMonth）"
                       "・適用期間などを返す（data.versions は前からのハッシュ）。読むだけ。",
                       Schema(Json::object(), {}), Ann(true, false, true)));

  {
    Json p = Json::object();
    p["what"] = Enum({"formats", "crs"});
    // Of use only together with what=crs; the schema does not tie the two, so the text has to say
    // it.
    p["format"] = Str("形式名（what=crs のときだけ。例 sima・kml）");
    tools.push_back(Tool("tovc_list", "形式・座標系の一覧",
                         "読み書きできるファイル形式（what=formats）か、指定できる座標系（what=crs。format "
                         "でその形式が書ける座標系に絞る）を返す。読むだけ。",
                         Schema(std::move(p), {"what"}), Ann(true, false, true)));
  }
  {
    // Only the inputs are required. The coordinate system stays optional because finding out that
    // it is missing is the purpose of the call.
    Json p = Json::object();
    p["inputs"] = InputList();
    p["from"] = Str(WithHint("入力の座標系（足りないときだけ。利用者が答えた値）。"));
    p["in_acrs"] = Str("入力に共通の補足ファイル .acrs のパス");
    tools.push_back(Tool("tovc_check", "ファイルの点検",
                         "ファイルを読んで、変換に足りない情報（座標系など）が無いかを返す（tovc_convert の前に）。"
                         "多数のファイルの .acrs をまとめて点検するなら tovc_acrs_audit。足りなければ "
                         "status=missing_parameters と missing（.acrs の項目 ID）。座標系・系番号は推測で埋めず、"
                         "利用者に聞いてから from か in_acrs で渡し直すこと。何も書かない。",
                         Schema(std::move(p), {"inputs"}), Ann(true, false, true)));
  }
  {
    // The values are not required, since points can take their place; from and to are needed in
    // both cases.
    Json p = Json::object();
    p["value1"] = Num("緯度（度）または X・北（m）");
    p["value2"] = Num("経度（度）または Y・東（m）");
    p["height"] = Num("高さ（m・任意）");
    // The text names the default, which applies when a height comes without its kind: 10 alone is
    // taken as an ellipsoidal height.
    p["height_kind"] = Enum({"ellipsoidal", "TP"}, "高さの種類（既定 ellipsoidal）");
    p["from"] = Str(WithHint("入力の座標系。"));
    // One or several target systems in a single call, and the answer has a result row for each.
    p["to"] = StrOrList(WithHint("出力の座標系（複数可）。"));
    p["pos2jgd"] = Str(
        "jgd2024d・jgd2024bd（定常時補正）に使う POS2JGD の版（例 202607。auto か省略＝自動）。自動は 観測日（date）→ "
        "今日 の順で、その日が適用期間に入る版。利用者が版や観測日を言ったときだけ渡す（推測しない）。to に "
        "jgd2024d@202607 と書いても同じ。版の一覧は tovc_info の data.pos2jgdVersions");
    p["date"] = Str("観測日（YYYY-MM-DD）。jgd2024d・jgd2024bd の版をこの日で選ぶ（pos2jgd を渡したときは使わない）");
    // Shares the other arguments among all points; an entry given as an object can replace from
    // and others for itself.
    p["points"] = BatchSchema(
        "複数の点をまとめて計算するとき（1 回 64 点まで）: [[値1, 値2], [値1, 値2, 高さ], …]。点ごとに from "
        "などを変えるなら {\"value1\":…, \"value2\":…, \"from\":…} も書ける。value1／value2 "
        "の代わりに使い、ほかの引数は全部の点に共通。結果は items に points の順で、1 点が誤りでもほかの点は返す");
    tools.push_back(Tool(
        "tovc_point", "1 点の座標変換",
        "1 点の座標を別の座標系に変換する（補正・ジオイド込み）。1 点は value1・value2、複数の点は points "
        "でまとめて（1 回 64 点まで。もっと多い点はファイルにして tovc_convert で）。ジオイド高だけなら "
        "tovc_geoid、地震で動いた量なら tovc_quake、地点のまとめなら tovc_inspect "
        "を使う。地理座標は value1=緯度・value2=経度（十進の度）、平面直角は value1=X（北）・value2=Y（東）、UTM は "
        "value1=北・value2=東（m）。結果の行に quakeGaps "
        "があれば、その変換が通る地震の補正パラメータが作られていない区域（穴）にある地点。excluded=true "
        "の地震の補正は入っていない（補正量 0 ではなく計算できない）ので、message "
        "の理由を利用者に必ず伝える。結果の行ごとに movement（入力の点からの水平の移動量 horizontal〔m〕・北・東・向き "
        "azimuth〔真北から右回り〕・direction〔16 方位〕。高さを入れたら up＝標高の差）を返すので、「どれだけ動いた」に "
        "tovc_measure を別に呼ばない。jgd2024c・jgd2024d の行には dataVersion（補正パラメータの版）、海上など範囲の端なら "
        "edgeNote が付く。jgd2024d・jgd2024bd の行には pos2jgd（使った版 version・適用期間 validPeriod・選んだ理由 "
        "source〔指定・観測日・今日〕・note〔版の間の期間・期間の外の注意〕）が付く。note があれば利用者に必ず伝える。"
        "height は既定で楕円体高（height_kind=TP で標高）。結果を返すだけでファイルは書かない。",
        Schema(std::move(p), {"from", "to"}), Ann(true, false, true)));
  }
  {
    // Holds the arguments of three operations at once. Only operation and crs are common to all of
    // them, so the rest is optional and each description names the operation it belongs to.
    Json p = Json::object();
    p["operation"] = Enum({"distance", "bearing", "destination"});
    p["point1"] = PointSchema("点1（destination では起点）");
    p["point2"] = PointSchema("点2（distance・bearing のとき）");
    p["crs"] = Str(WithHint("点1（と点2）の座標系。"));
    p["crs2"] = Str(WithHint("点2 の座標系（点1 と違うときだけ）。"));
    p["axis"] = Enum({"xy", "yx"}, "値の並び（既定 xy＝値1 が緯度・X・北。yx なら逆）");
    p["height_kind"] = Enum({"ellipsoidal", "TP"}, "点の高さの基準（3 次元の距離を出すときだけ）");
    // A distance and an angle replace point2 for destination; grid decides whether the angle is an
    // azimuth from true north or a direction angle on the plane.
    p["distance"] = Num("destination の距離（m）");
    p["azimuth"] = Num("destination の角（度）。grid=false なら真北からの方位角、grid=true なら方向角");
    p["grid"] = Bool("destination を平面上（方向角と平面距離）で求める（平面直角・UTM のとき）");
    p["dms"] = Bool("角を度分秒の文字列でも返す");
    // A pair given as an object can set a different crs for itself, but the one at the top stays
    // required.
    p["pairs"] = BatchSchema(
        "複数の 2 点の組をまとめて計算するとき（distance・bearing・1 回 64 組まで）: [[点1, 点2], …]（点は [値1, 値2] "
        "か [値1, 値2, 高さ]）。組ごとに crs などを変えるなら {\"point1\":…, \"point2\":…, \"crs\":…} "
        "も書ける。point1／point2 の代わりに使う。結果は items に pairs の順で、1 組が誤りでもほかの組は返す");
    tools.push_back(Tool(
        "tovc_measure", "距離・方位角・方向角",
        "2 点の距離と角（operation=distance・bearing）か、起点と距離・角からの終点（operation=destination）を計算する。"
        "1 組は point1・point2、複数の組は pairs でまとめて（distance・bearing・1 回 64 組まで）。図形の面積・周長は "
        "tovc_geometry。点は [値1, 値2]（高さを付けるなら [値1, 値2, 高さ]）。並びは tovc_point "
        "と同じ（地理=緯度・経度、平面直角=X（北）・Y（東）、UTM=北・東）。返す値: "
        "geodesicDistance（楕円体面上の距離・m）・azimuth12／21（真北からの方位角・度）、平面直角／UTM なら "
        "gridDistance（平面距離）・directionAngle12／21（方向角＝座標の 2 点を結ぶ弦の向き・X "
        "軸から右回り）・geodesicDirectionAngle12／21（測地線の向きの方向角＝国土地理院の「距離と方向角の計算」の値）"
        "・scaleFactor1／2（縮尺係数）・meridianConvergence1／2（子午線収差角・国土地理院と同じ向き）。height_kind "
        "を付けると slopeDistance（3 次元の距離）。高さの基準が分からなければ利用者に聞く（推測しない）。結果を返すだけ。",
        Schema(std::move(p), {"operation", "crs"}), Ann(true, false, true)));
  }
  {
    // Only the inputs are required: to can follow from the extension of merge, and the target
    // system can come from out_acrs instead of crs.
    Json p = Json::object();
    p["inputs"] = InputList();
    p["to"] = Str("出力形式（例 csv・sima・dxf・geojson・kml・shapefile・gpkg。一覧は tovc_list の what=formats）");
    p["crs"] = StrOrList(WithHint("出力の座標系（CSV などは複数可・1 つ目が書き出しの座標系）。"));
    p["out"] = Str("出力フォルダ（省略時は入力と同じフォルダ）。許可フォルダの中だけ");
    // Excludes out, which the schema does not enforce; the rule is stated here and again in the
    // tool's text.
    p["merge"] = Str(
        "変換できた全部のファイルを 1 つにまとめて書くファイル（kml・kmz・geojson・gpx・dxf・sima）。許可フォルダの中だけ。"
        "out とは一緒に使えない");
    p["from"] = Str(WithHint("入力の座標系（足りないときだけ。利用者が答えた値）。"));
    p["in_acrs"] = Str("入力に共通の補足ファイル .acrs のパス");
    p["pos2jgd"] = Str(
        "jgd2024d・jgd2024bd（定常時補正）に使う POS2JGD の版（例 202607。auto か省略＝自動）。自動は 入力の .acrs "
        "の記録（epoch.pos2jgd）→ 観測日（epoch.survey_date）→ 今日 の順。利用者が版を言ったときだけ渡す（推測しない）。"
        "使った版は files[].pos2jgd と出力の .acrs の epoch.pos2jgd に残る");
    p["out_acrs"] = Str("出力の座標系を取る補足ファイル .acrs のパス（crs が無いとき）");
    p["write_out_acrs"] = Bool("出力の補足ファイル .acrs を書くか（既定 true）");
    // False by default, which is why an existing output stays as it is unless the user has asked
    // for it to be replaced.
    p["overwrite"] = Bool("既にある出力を上書きする（既定 false。利用者が明示したときだけ true）");
    p["dry_run"] = Bool("何も書かずに判定と出力名だけ返す（既定 false）");
    tools.push_back(Tool(
        "tovc_convert", "ファイル変換",
        "ファイル（パターン可・形式の混在可）を別の形式・座標系に変換して書き出す。足りない情報があるファイルは書かずに "
        "missing_parameters を返すので、利用者に聞いて from・in_acrs "
        "で渡し直す（推測しない）。既にある出力は上書きしない（overwrite は利用者が明示したときだけ）。dry_run=true "
        "なら何も書かずに予定だけ返す。ファイルの中身は返さない。多数のファイルを 1 つのファイルにまとめるときは "
        "merge（まとめて書くファイル。kml・kmz・geojson・gpx・dxf・sima。out とは一緒に使えない。to は省略可＝merge "
        "の拡張子）。",
        Schema(std::move(p), {"inputs"}), Ann(false, true, false)));
  }
  {
    Json p = Json::object();
    p["file"] = Str("入力ファイルか .acrs のパス");
    tools.push_back(Tool("tovc_acrs_show", "補足ファイルを見る",
                         "入力ファイルの隣の補足ファイル .acrs（座標系・軸・高さ・文字コード）を読む。読むだけ。",
                         Schema(std::move(p), {"file"}), Ann(true, false, true)));
  }
  {
    // Writes one .acrs file from values the user has stated. Only the file and its system are
    // required, and the other items are left to the caller.
    Json p = Json::object();
    p["file"] = Str("入力ファイルのパス");
    p["crs"] = Str(WithHint("座標系（auto は不可）。"));
    // These words are the values stored in the .acrs file and differ from the xy and yx of
    // tovc_measure, so the two axis arguments cannot be exchanged.
    p["axis"] = Enum({"north,east", "east,north", "lat,lon", "lon,lat"});
    p["height"] = Enum({"ellipsoidal", "TP", "none"});
    p["geoid"] = Enum({"2011", "2024"});
    p["encoding"] = Str("文字コード（例 Shift_JIS・UTF-8）");
    p["overwrite"] = Bool("既にある .acrs を書き換える（既定 false）");
    tools.push_back(Tool("tovc_acrs_set", "補足ファイルを書く",
                         "入力ファイルの隣に補足ファイル <ファイル名>.acrs "
                         "を書く。**利用者が座標系などを答え、書くことを明示したときだけ使う**（推測で書かない）。"
                         "既にあれば overwrite が要る。",
                         Schema(std::move(p), {"file", "crs"}), Ann(false, true, true)));
  }
  {
    // Takes report for the complete result and offset with limit for the part that is returned in
    // the answer.
    Json p = Json::object();
    p["inputs"] = InputList();
    p["report"] = Str("全件を書くファイル（.json か .csv）。許可フォルダの中だけ");
    p["suggest"] = Bool("候補（同じフォルダの .acrs・.prj）を返す");
    p["offset"] = Offset("files の何件目から返すか");
    p["limit"] = PageLimit();
    tools.push_back(Tool(
        "tovc_acrs_audit", "補足ファイルの一括点検",
        "ファイル（パターン可）ごとに、変換に足りない情報（tovc_check と同じ判定）・ファイル本体の座標系宣言と .acrs "
        "の食い違い・.acrs の値の誤り（系番号の範囲など）を返す。status は ok・missing_parameters・invalid_input（食い違い "
        "conflicts・値の誤り invalid）・failed。suggest=true なら同じフォルダの .acrs・.prj "
        "から候補（suggestions）を返す（候補は推測なので、利用者に確かめてから使う）。report に .json か .csv "
        "のパスを渡すと全件をファイルに書く（tovc_acrs_apply にはその .json を渡す）。標準の応答は 1 回 20 件（summary "
        "は全件の数）。続きがあれば nextCursor が付く（tovc_next に渡す）。読むだけ。",
        Schema(std::move(p), {"inputs"}), Ann(false, false, false)));
  }
  {
    Json p = Json::object();
    // Needs the .json form of the report. The audit can also write a .csv, but that one is not
    // accepted here.
    p["audit"] = Str("tovc_acrs_audit の report の .json");
    p["answers"] = Str("回答の .json");
    p["dry_run"] = Bool("書かずに差分だけ返す");
    tools.push_back(Tool(
        "tovc_acrs_apply", "補足ファイルの一括適用",
        "tovc_acrs_audit の report（.json）と回答（answers の .json）から、回答した項目だけ .acrs "
        "に書く。**利用者が座標系などを答え、書くことを明示したときだけ使う**（推測で書かない）。回答の形: { "
        "\"default\": { \"crs\": \"jgd2011:jp:9\" }, \"files\": [ { \"file\": \"…\", \"crs\": \"…\", \"axis.order\": "
        "\"north,east\", \"height.datum\": \"TP\", \"height.geoid\": \"2011\", \"encoding\": \"Shift_JIS\" } ] }（default "
        "は missing_parameters のファイルだけに当てる）。書く前に .acrs.bak に控える。audit のあとでファイルや .acrs "
        "が変わった件は書かない。dry_run=true で差分だけ。",
        Schema(std::move(p), {"audit", "answers"}), Ann(false, true, false)));
  }
  {
    // One file and one operation in each call. The unit follows from the operation: areas in
    // square metres, the others in metres.
    Json p = Json::object();
    p["operation"] = Enum({"area", "perimeter", "length"});
    p["file"] = Str("入力ファイル（1 つ）。許可フォルダの中だけ");
    p["method"] = Enum({"plane", "geodesic"}, "plane＝座標面積（既定）・geodesic＝楕円体面上");
    p["per_feature"] = Bool("図形ごとの値も返す");
    p["from"] = Str(WithHint("入力の座標系（足りないときだけ。利用者が答えた値）。"));
    p["out"] = Str("全件を書くファイル（.csv か .json）");
    // Paging concerns only the values of single shapes, so offset and limit matter together with
    // per_feature; the total covers all shapes in any case.
    p["offset"] = Offset("per_feature の図形の何件目から返すか");
    p["limit"] = PageLimit();
    tools.push_back(Tool(
        "tovc_geometry", "面積・周長・長さ",
        "ファイルの図形（面・穴・線）の面積（operation=area）・周長（perimeter）・線の長さ（length）を返す（2 "
        "点の距離は tovc_measure）。読み込んだ図形をそのまま使い、点の並びは推測しない（点だけのファイルは "
        "missing_parameters）。method=plane（既定）は平面直角座標の座標面積（平面直角でなければその場所の系に変換）、"
        "geodesic は楕円体面上。SIMA の区画は面として扱い、「名前(穴n)」は穴として引く。自己交差・3 "
        "点未満・穴が外周の外は invalid_input（どの図形か invalid に）。per_feature=true で図形ごとの値（1 回 20 "
        "件。合計は全図形の値。続きがあれば nextCursor が付く＝tovc_next に渡す）。",
        Schema(std::move(p), {"operation", "file"}), Ann(false, false, false)));
  }
  {
    Json p = Json::object();
    p["old"] = Str("旧のファイル");
    p["new"] = Str("新のファイル");
    // Required, since the points of the two files are paired by this name and there is no default
    // pairing.
    p["key"] = Str("点名の取り方（name か列名・属性名）");
    p["crs"] = Str(WithHint("比べる座標系（省略時は旧の座標系）。"));
    // Excludes crs: one compares the numbers as they stand, the other converts both files first.
    // The schema lets both through, so the rule is in the text.
    p["as_is"] = Bool("座標の値のまま比べる（変換しない。crs とは一緒に使えない）");
    p["threshold"] = Num("しきい値（m）。水平変位量がこれを超えた点を exceeded にする");
    p["from"] = Str(WithHint("入力の座標系（両方に足りないときだけ）。"));
    p["out"] = Str("全件を書くファイル（.csv か .json）");
    p["offset"] = Offset("points の何点目から返すか");
    p["limit"] = PageLimit();
    tools.push_back(Tool(
        "tovc_diff", "座標差分・変位量",
        "2 つのファイルの同じ点の座標の差（測り直し・成果の比較）。地震による地殻変動の補正量は tovc_quake。旧と新の 2 "
        "ファイルの点を点名で対応付け、比べる座標系に変換してから ΔX・ΔY・ΔH・水平変位量、新だけ（added）・旧だけ"
        "（removed）の点、threshold を超えた点を返す。key は点名で対応付けるなら name（SIMA・GeoJSON "
        "などの点名。利用者が特に言わなければ name）、CSV の列名・属性名でもよい（SIMA の点番号は "
        "点番号）。点名の重複は invalid_input。元期が違えば warnings（元期の補正はしない）。as_is=true "
        "は変換せずに座標の値のまま比べる（同じ系・帯のときだけ。地震時〔jgd2024b〕と定常時〔jgd2024d〕の補正で変換した 2 "
        "つの差など、測地系・元期の違いを差として見たいとき。省略時は旧の座標系に変換し直すので、その違いは打ち消される）。"
        "応答は集計（全点の数）と 1 回 20 点。続きがあれば nextCursor が付く（tovc_next "
        "に渡す）。全件をファイルにするなら out（.csv か .json）。",
        Schema(std::move(p), {"old", "new", "key"}), Ann(false, false, false)));
  }
  // Takes the common place properties without additions; the default argument of SpotProps
  // supplies the empty object.
  tools.push_back(Tool(
      "tovc_inspect", "地点のまとめ",
      "1 地点について、平面直角の系（jp:auto）と X・Y、UTM 帯、ジオイド高（2011・2024）、その地点にかかる地震時の補正の"
      "一覧と件数、今期座標の補正（jgd2024c・jgd2024d）をまとめて返す。「この地点について」「この現場は何系・ジオイドは"
      "・地震で動いた？」のように全体を聞かれたとき。1 つだけ聞かれたら tovc_geoid・tovc_quake "
      "を使う。座標を別の座標系に直すだけなら tovc_point。file（点のファイル）は out に CSV を書く。",
      Schema(SpotProps(), {"from"}), Ann(true, false, true)));
  {
    // Adds its own arguments to the common place properties instead of repeating them.
    Json extra = Json::object();
    extra["operation"] = Enum({"at", "max"}, "at＝1 地点（既定）・max＝新旧差の全国の最大・最小");
    extra["points"] = BatchSchema(
        "at で複数の地点をまとめて調べるとき（1 回 64 点まで）: [[値1, 値2], …]（点ごとに from を変えるなら "
        "{\"value1\":…, \"value2\":…, \"from\":…}）。value1／value2 の代わり。結果は items に順に");
    tools.push_back(Tool(
        "tovc_geoid", "ジオイド高",
        "operation=at（既定）: 1 地点のジオイド高（日本のジオイド2011・ジオイド2024日本とその周辺）と差。"
        "標高と楕円体高の差（ジオイド高）を聞かれたとき。範囲外は null。operation=max: ジオイドの新旧差（2024 − "
        "2011）の全国の最大・最小の地点と値（両方に値のある格子点。地点・file "
        "は要らない）。座標を変換して標高も出したいなら tovc_point（height を付ける）。",
        Schema(SpotProps(std::move(extra)), {}), Ann(true, false, true)));
  }
  {
    // The operation is the only required argument: list needs nothing more, at needs a place, and
    // max and map need an event.
    Json extra = Json::object();
    extra["operation"] = Enum({"list", "at", "max", "map"});
    extra["event"] = Str(
        "地震の ID（tovc_quake の list で確かめる。例 jgd2011:7・jgd2024b:1）。at では省略すると全部。max "
        "では今期座標の補正 jgd2024c・jgd2024d も可");
    // Bounded, so 1 to 64 IDs in one call. This is a list of plain strings and not a BatchSchema,
    // as an event has no arguments of its own.
    extra["events"] = StringList(
        "max で複数の地震（今期座標の補正 jgd2024c・jgd2024d も可）の最大をまとめて返すとき: [\"jgd2011:7\", "
        "\"jgd2024b:1\", …]（list で確かめた ID）。event の代わり。結果は items に順に",
        true);
    extra["points"] = BatchSchema(
        "at で複数の地点をまとめて調べるとき（1 回 64 点まで）: [[値1, 値2], …]（点ごとに from・event を変えるなら "
        "{\"value1\":…, \"value2\":…, \"event\":…}）。value1／value2 の代わり。結果は items に順に");
    tools.push_back(Tool(
        "tovc_quake", "地震時の補正（地殻変動）",
        "地震による地殻変動の補正（JGD2011 の地震時補正 PatchJGD 8 件・jgd2024b 5 件）を調べる。operation: "
        "list＝地震の一覧（ID・名前・時期）、at＝1 地点の補正量（event "
        "なしならその地点にかかる補正の全部と件数・合計・今期座標の補正）、max＝その地震の最大変動地点（同梱データを作るとき"
        "に計算した値。event=jgd2024c〔セミ・ダイナミック〕・jgd2024d〔定常時・POS2JGD〕なら今期座標の補正の全国最大＝"
        "水平と上下・データの版）、map＝その地震のヒートマップ画像（同梱の画像を image で返す）。**event には必ず list "
        "で確かめた ID（jgd2011:7・jgd2024b:1 など）を使う**（同じ名前の地震がある: 能登半島地震 2007・2024、熊本地震 "
        "2016・2026）。名前があいまいなら status=missing_parameters と candidates "
        "を返すので、利用者にどれか聞く。補正量は北・東（m）・水平の大きさ・向き（上下は無い）。excluded（対象外の区域＝"
        "断層近傍などで国土地理院が補正パラメータを作っていない所）の地震は、補正量 0 "
        "ではない。利用者に「0」と伝えず、改定された基準点からの測量が要ることを伝える。file（点のファイル・at だけ）は "
        "out に CSV を書く。",
        Schema(SpotProps(std::move(extra)), {"operation"}), Ann(true, false, true)));
  }
  {
    Json p = Json::object();
    // These are command words and not tool names: there is no tovc_ prefix, and the quake
    // operations appear as separate words, such as quake_at for tovc_quake with operation=at.
    p["command"] = Enum({"check", "acrs_show", "acrs_audit", "convert", "point", "measure", "geometry", "diff",
                         "info", "geoid", "inspect", "quake_list", "quake_at", "quake_max", "quake_map"});
    // Not bounded, because the number of arguments depends on the command; info, for one, can do
    // with an empty list.
    p["args"] = StringList("コマンドの引数（tovc と同じ）", false);
    tools.push_back(Tool(
        "tovc_open", "画面で見る",
        "tovc のコマンドの結果を、利用者の PC の Tovrel の画面で開く（tovc … -open "
        "と同じ）。**利用者が画面（地図・ファイル変換の窓）で見たいと言ったときだけ使う**（勝手に窓を開かない）。command: "
        "check（ファイル変換の窓に読み込み・足りない情報は追加情報の窓。複数なら一覧の窓）・acrs_show・acrs_audit（一覧の窓）"
        "・convert（書き出さずに入力と予定を表示）・point（画面が計算）・measure・geometry・diff（地図に表示）・info・geoid"
        "・inspect・quake_at（地点を変換タブと地図に）・quake_max（最大変動地点を地図に）・quake_map・quake_list（情報タブ"
        "のヒートマップ）。args はそのコマンドの tovc の引数（文字列の配列。例 [\"a.dxf\", \"--from\", "
        "\"jgd2011:jp:9\"]）。ファイルは許可フォルダの中だけ。この道ではファイルを書かない（--out・--report "
        "は使えない）。画面が見つからなければ opened=false。",
        Schema(std::move(p), {"command"}), Ann(true, false, true)));
  }
  {
    // The cursor is the only argument accepted. Conditions therefore cannot be changed halfway
    // through; that takes a new call of the original tool.
    Json p = Json::object();
    p["cursor"] = Str("前の応答の nextCursor（そのまま渡す）");
    tools.push_back(Tool(
        "tovc_next", "続きを取る",
        "前の応答の nextCursor を渡すと、その続きを返す（返す件数に上限のある tovc_acrs_audit・tovc_geometry の "
        "per_feature・tovc_diff 共通）。応答の形は元のツールと同じ。使うとき: 応答に nextCursor "
        "があり、続きが要るとき。nextCursor が無くなれば最後まで取り終わっている。使わないとき: 最初の 1 "
        "回（元のツールを呼ぶ）・条件を変えたいとき（元のツールを呼び直す）。続きでは report・out "
        "のファイルは書かない。元のツールと同じ計算をもう一度行う。",
        Schema(std::move(p), {"cursor"}), Ann(true, false, true)));
  }
  return tools;
}

}  // namespace
}  // namespace catalogue

// The view points at a string literal, so it stays valid for the whole run.
std::string_view Instructions() { return catalogue::kInstructions; }

Json ToolList() {
  // Built once: the catalogue is fixed, and every request gets the same copy.
  static const Json tools = catalogue::BuildToolList();
  // Returned by value: the caller gets its own JSON and can change it without touching the stored
  // one.
  return tools;
}

// Taken from the catalogue, so a tool added there appears here without a second list to maintain.
// The order is the same.
const std::vector<std::string>& ToolNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    // The temporary list lives until the loop ends, and the names are copied out of it. Reading
    // "name" without a check relies on Tool having set it in every entry.
    for (const auto& tool : ToolList()) list.push_back(tool["name"].get<std::string>());
    return list;
  }();
  return names;
}

}  // namespace tovc::McpServer
