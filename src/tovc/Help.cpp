/*
 * Holds the Japanese usage texts as compile-time constants and picks one by command name. Each
 * text is a raw string literal, so the quotes, backslashes and braces of its samples need no
 * escapes; it begins right after the opening parenthesis, which avoids a blank first line, and
 * closes on a line of its own, which gives the final line end. For copies out the matching text
 * and keeps no state, so calls may come in any order. A command with its own help needs both a
 * constant and a branch in For, and its usage line also stands in kGeneral, so a changed option
 * may have to be edited twice.
 */
#include "tovc/Help.h"

namespace tovc::Help {
namespace {

// Each text ends with its one line end.
constexpr std::string_view kGeneral = R"HELP(tovc — Tovrel のコマンドライン（座標変換・ファイル変換）

使い方:
  tovc convert "<パターン>"… --to <形式> [--out <フォルダ>] --crs <座標系> [オプション]
  tovc "<パターン>"… <形式> <出力フォルダ> --crs <座標系> [オプション]     （短縮形）
  tovc point <値1> <値2> [<高さ>] --from <座標系> --to <座標系>[,<座標系>…] [--pos2jgd <版>] [--date <観測日>]
  tovc check "<パターン>"… [--from <座標系>] [--in-acrs <ファイル>]
  tovc list formats | crs [--format <形式>]
  tovc acrs show <ファイル>
  tovc acrs set <ファイル> --crs <座標系> [--axis …] [--height …] [--geoid …] [--encoding …]
  tovc acrs audit "<パターン>"… [--report <file.json|csv>] [--suggest]
  tovc acrs apply <audit の結果.json> --answers <answers.json> [--dry-run]
  tovc measure distance|bearing <点1> <点2> --crs <座標系> [--crs2 …] [--height ellipsoidal|TP] [--dms]
  tovc measure destination <点> --distance <m> --azimuth <度> --crs <座標系> [--grid]
  tovc geometry area|perimeter|length "<ファイル>"… [--method plane|geodesic] [--per-feature] [--out <file>]
  tovc diff <旧> <新> --key <点名の列|name> [--crs <座標系> | --as-is] [--threshold <m>] [--out <file>]
  tovc geoid <値1> <値2> --from <座標系>                       （地点のジオイド高 2011・2024）
  tovc quake list ／ quake at <値1> <値2> --from <座標系> [--event <地震>]
  tovc quake max --event <地震> ／ quake map --event <地震> [--out <file.png>]
  tovc inspect <値1> <値2> --from <座標系>                     （地点のまとめ: 系・UTM 帯・ジオイド・地震補正）
  tovc info
  tovc mcp --allow <フォルダ> [--allow <フォルダ>…]     （AI から使う MCP サーバー。stdio）
  tovc -open [<コマンド>…] ／ tovc <コマンド>… -open      （結果を Tovrel の画面で見る。tovc open --help）
  tovc <コマンド> --help ／ tovc --version

例:
  tovc convert "data/*.dxf" --to csv --out "out" --crs jgd2011:jp:9
  tovc "data/**/*.sim" geojson "out" --crs wgs84
  tovc point 35.681236 139.767125 40.0 --from jgd2011 --to jgd2024,jgd2011:jp:9
  tovc check "data/*.csv"

座標系の書き方: <測地系>:<区分>（例 jgd2011:jp:9・jgd2024:geographic・tokyo:jp:auto・jgd2011:utm:54・epsg:6677）
  測地系 wgs84・jgd2024・jgd2024b・jgd2024c・jgd2024d・jgd2024bc・jgd2024bd・jgd2011・jgd2000・tokyo
  区分   geographic（geo）・jp:1〜19（jp9）・jp:auto・utm:51〜56（utm54）・utm:auto
  一覧は tovc list crs
  jgd2024d・jgd2024bd の定常時補正（POS2JGD）の版: --pos2jgd 202607 か jgd2024d@202607（系も書くなら jgd2024d@202607:jp:9）。
  省略時は 入力の .acrs の記録 → 観測日 → 今日 の版。同梱の版の一覧は tovc info

パターンは必ず引用符で囲んでください（tovc 自身が展開します。使える記号は * ? **）。
終了コード: 0 全部成功・1 失敗・2 使い方の誤り・3 足りない情報があった・5 成功と失敗が混在
)HELP";

// The arrows in this text run in two directions. In the list of sources for missing information
// the later entry wins, so an argument beats --in-acrs, which beats the neighbouring .acrs; on the
// --pos2jgd line the first entry that is known wins, and today's version is the last resort.
// Descriptions start after 24 cells, counting a Japanese letter as two: "--to <形式>" with its
// indent takes 13 cells and gets 11 blanks, "--no-out-acrs" takes 15 and gets 9.
constexpr std::string_view kConvert = R"HELP(tovc convert "<パターン>"… --to <形式> [--out <フォルダ>] --crs <座標系>[,<座標系>…] [オプション]
tovc "<パターン>"… <形式> <出力フォルダ> [オプション]     （短縮形: 最後の 2 つが形式と出力フォルダ）

  --to <形式>           出力形式（tovc list formats）
  --out <フォルダ>      出力先（省略時は入力と同じフォルダ）
  --crs <座標系>        出力の座標系。CSV などは , で複数（1 つ目が書き出しの座標系）
  --from <座標系>       入力の座標系（足りないときだけ使う。隣の .acrs・--in-acrs より優先）
  --in-acrs <ファイル>  入力に共通の補足ファイル（隣の .acrs より優先）
  --out-acrs <ファイル> 出力の座標系を補足ファイルから取る（--crs が無いとき）
  --no-out-acrs         出力の補足ファイル .acrs を書かない
  --merge <ファイル>    変換できた全部のファイルを 1 つにまとめて書く（kml・kmz・geojson・gpx・dxf・sima。--out とは一緒に使えない。--to は省略可）
  --overwrite           既にある出力を上書きする（既定は書かずに飛ばす）
  --dry-run             判定だけして書かない
  --json                結果を JSON で出す
  --log <ファイル>      記録を残す（.csv か .json）
  --jobs <N>            同時に変換する数（既定 1）
  --pos2jgd <版>        jgd2024d・jgd2024bd の定常時補正（POS2JGD）の版（例 202607。auto か省略＝入力の .acrs の記録 → 観測日 → 今日）。
                        --crs jgd2024d@202607:jp:9 と書いても同じ。同梱の版は tovc info

足りない情報（座標系・軸・高さなど）は推測しません。取る順は 隣の <ファイル名>.acrs → --in-acrs → 引数（後ほど優先）。
足りないファイルは飛ばし、最後に一覧を出します（終了コード 3）。入力側の .acrs は書きません（tovc acrs set で書く）。
SIMA は Shift_JIS で書きます（UTF-8 にするなら --out-acrs の encoding を UTF-8 に）。
出力名は書き始める前にすべて決め、同じ実行の中では重ならないようにします:
  同じ名前になる入力は元の拡張子を残し（a.csv・a.shp → a_csv.dxf・a_shp.dxf）、
  フォルダ違いの同じ名前はフォルダ名を前に付けます（x/a.sim・y/a.sim → x_a_sim.csv・y_a_sim.csv）。
  それでも重なれば通し番号を付け、なお重なるときは何も書かずに止めます（終了コード 2）。
  前の実行で作ったファイルがあれば書かずに飛ばします（--overwrite で上書き）。
パターンの ** はフォルダへのリンクをたどりません。C:/ のようにドライブを書くと、ドライブの一番上から探します。
)HELP";

// The item names after "missing" are quoted literally because users look them up in the output, so
// they have to keep the spelling that the command prints. Here the coordinate system is split into
// crs.datum and crs.zone, while the answers file in kAcrs takes it as a single crs item.
constexpr std::string_view kCheck = R"HELP(tovc check "<パターン>"… [--from <座標系>] [--in-acrs <ファイル>] [--json] [--log <ファイル>]

  変換せずに、読めるか・足りない情報が無いかだけを確かめます。
  足りない情報は missing に .acrs の項目名（crs.datum・crs.zone・axis.order・height.datum・encoding など）で出します。
)HELP";

// The tick and the dash explained here are the legend of the formats table, so the marks must be
// the same in both places. --format narrows the crs list only; it has no meaning for formats.
constexpr std::string_view kList = R"HELP(tovc list formats | crs [--format <形式>]

  formats               読み書きできるファイル形式の一覧（✓ 読める・書ける、— 書けない）
  crs                   --crs・--from に書ける座標系の一覧（EPSG 番号があれば添えます）
  --format <形式>       crs で、その形式に書き出せる座標系だけを出す（例 --format sima）
  --json                結果を JSON で出す
)HELP";

// kGeneral and kConvert send the reader to this command for the bundled POS2JGD versions, so the
// mention of the selectable versions has to stay as long as they do.
constexpr std::string_view kInfo = R"HELP(tovc info

  tovc の版、補正データの出典と使用上の注意、同梱データ（データの版・データセットごとの版と
  適用期間・選べる pos2jgd の版）を出します。
  --json                結果を JSON で出す
)HELP";

// One text serves show, set, audit and apply, because For knows only the name "acrs"; options are
// therefore indented two cells deeper, under the subcommand they belong to. Two differences are
// easy to lose in an edit: set --overwrite keeps no copy of the old file while apply numbers its
// backups, and exit code 1 here also covers a run that wrote nothing.
constexpr std::string_view kAcrs = R"HELP(tovc acrs show <ファイル>
tovc acrs set <ファイル> --crs <座標系> [--axis …] [--height …] [--geoid …] [--encoding …]
tovc acrs audit "<パターン>"… [--report <file.json|csv>] [--suggest]
tovc acrs apply <audit の結果.json> --answers <answers.json> [--dry-run]

  .acrs はデータファイルの横に置く補足ファイルです（座標系・軸の順序・高さ・文字コード・備考）。
  探す順: <ファイル名>.acrs → 拡張子を除いた名前.acrs → 同じ 2 つの .crs.json

  show                  ファイルの .acrs を表示（.acrs のファイルを直接指定してもよい）
  set                   <ファイル名>.acrs を書く
    --crs <座標系>      座標系（系番号まで。auto は使えない。例 jgd2011:jp:9）
    --axis <順序>       north,east・east,north・lat,lon・lon,lat
    --height <基準>     ellipsoidal・TP・none
    --geoid <モデル>    2011・2024
    --encoding <名前>   Shift_JIS・UTF-8
    --overwrite         既にある .acrs を書き換える（控えは作らない）
  audit                 多数のファイルと .acrs を点検（何も書き換えない）。
                        足りない情報・本体の宣言との食い違い・値の誤りを出す
    --report <file>     全件を .json か .csv に書く（既にあるファイルは上書きしない）
    --suggest           同じフォルダーの .acrs・.prj から座標系の候補を出す
    --offset・--limit   --json で出す範囲（既定 20 件）
  apply                 audit の結果（--report の .json）に回答を当てて .acrs を書く
    --answers <file>    { "default": {…}, "files": [ { "file": …, "crs": … } ] }
                        項目 crs・axis.order・height.datum・height.geoid・encoding
    --dry-run           判定だけして書かない
  --json                結果を JSON で出す

apply は書き換える .acrs を <名前>.acrs.bak（既にあれば .bak2・.bak3…）に控えます。
audit のあとでファイルか .acrs が変わったものは書かずに飛ばします（audit をやり直してください）。
終了コード: 0 全部済み・1 失敗／書けたものなし・2 使い方の誤り・3 足りない情報があった・5 混在
)HELP";

// Chosen by the name "open" without dashes, although the switch itself is written -open or --open;
// kGeneral points here with "tovc open --help". Commands with subcommands are split between the
// two lists: acrs show and acrs audit can be opened, acrs set and acrs apply cannot, so a new
// subcommand needs a place in one of them. The TOVC_GUI line states the rule of GuiLocator.h: when
// it is set, no other place is searched.
constexpr std::string_view kOpen = R"HELP(tovc -open [<コマンド>…] ／ tovc <コマンド>… -open      （結果を Tovrel の画面で見る）

  コマンドを実行し、その結果を Tovrel の画面で開きます。--open とも書けます。
  -open はコマンドの先頭か末尾に 1 回だけ書きます（tovc -open check a.dxf ／ tovc check a.dxf -open）。
  -- より後ろの -open はファイル名として扱います（tovc check -- -open）。
  コマンドの代わりにファイルを書くと check として開きます（tovc -open a.dxf）。
  コマンドを書かなければ Tovrel の画面を開くだけです（tovc -open）。

開けるコマンド:
  convert・check・list・info・point・measure・geometry・diff・geoid・inspect・
  acrs show・acrs audit・quake list・quake at・quake max・quake map
  point は計算せず、指定をそのまま Tovrel に渡します（変換は Tovrel がします）。
使えないもの:
  --json・--log、acrs set・acrs apply、geoid max、geoid・inspect・quake at の --file（多数点）、mcp
コマンドが失敗したときは画面を開きません（check・convert・acrs show・acrs audit は失敗したファイルも開きます）。

起動中の Tovrel があればそこに渡し、無ければ起動します。Tovrel は tovc と同じフォルダーから探します。
  TOVC_GUI              Tovrel の実行ファイル。設定すると、そこだけを探します
終了コード: コマンドのもの。画面を開けないときは 1、使い方の誤りは 2
)HELP";

// The figures are plain text and not taken from constants, so the default of 1000000 for
// --max-items and the page of 20 items must be kept in step with the server by hand. The same goes
// for the three tool names listed as paged, which correspond to McpServer::PagedTools.
constexpr std::string_view kMcp = R"HELP(tovc mcp --allow <フォルダ> [--allow <フォルダ>…] [--allow-file <ファイル>] [--max-items N]

  AI アシスタント（MCP クライアント）から使う MCP サーバーです。標準入出力で JSON-RPC を 1 行ずつやりとりします。

  --allow <フォルダ>…     ツールが読み書きしてよいフォルダ（続けて何個でも。繰り返しも可）
  --allow-file <ファイル> 許可フォルダの一覧ファイル（1 行 1 フォルダ。# で始まる行は注釈。無ければ何もしない）
  --max-items N           1 回の結果で覚えておく件数の上限（既定 1000000）
  --help, -h              この説明

フォルダの決まり:
  ツールが使うファイル・フォルダは許可フォルダの中だけです（シンボリックリンクはたどった先で判断します）。
  許可フォルダが無ければ、ファイルを使うツールはすべて断ります。

件数の多い結果:
  tovc_acrs_audit・tovc_geometry（per_feature）・tovc_diff は 1 回 20 件ずつ返し、
  続きは応答の nextCursor を tovc_next に渡して取ります。

登録の例（MCP クライアントの設定）:
  { "mcpServers": { "tovc": { "command": "tovc", "args": ["mcp", "--allow", "/home/you/survey"] } } }
)HELP";

// Some options fit one subcommand only: --height belongs to distance and --grid to destination.
// The --axis line spells out the directions because in Japanese plane coordinates X runs north and
// Y east, the reverse of the usual drawing axes.
constexpr std::string_view kMeasure = R"HELP(tovc measure distance|bearing <点1> <点2> --crs <座標系> [--crs2 …] [--height ellipsoidal|TP] [--dms]
tovc measure destination <点> --distance <m> --azimuth <度> --crs <座標系> [--grid]

  --crs2 <座標系>       点2 の座標系（省略時は --crs と同じ。結果は --crs の測地系で出します）
  --axis xy|yx          点の値の順（xy: 値1＝緯度・X・北、yx: 値1＝経度・Y・東）
  --height <基準>       distance で 3 次元の距離も出す。点の高さが ellipsoidal（楕円体高）か TP（標高）か
  --dms                 角度を度分秒でも出す（--json の dms）
  --grid                destination を方向角と平面距離で求める（平面直角・UTM の座標系のとき）
)HELP";

// --offset and --limit page only the points shown by --json, while --out receives all of them. The
// offset counts from zero: --offset 20 with the default limit of 20 gives the 21st to the 40th
// point. --crs and --as-is are alternatives, since the latter compares the stored values without
// converting.
constexpr std::string_view kDiff = R"HELP(tovc diff <旧> <新> --key <点名の列|name> [--crs <座標系> | --as-is] [--threshold <m>] [--out <file>]

  --key <列|name>        点を対応付けるもの: name（点名）、CSV の列名、属性名
  --crs <座標系>         比べる座標系（省略時は旧のファイルの座標系。auto は使えません）
  --as-is                変換せず座標の値のまま比べる（旧と新が同じ系・同じ帯のとき）
  --threshold <m>        水平変位がこの値（m）を超えた点だけを挙げる
  --out <file.csv|json>  全件を書き出すファイル（既にある名前には書きません）
  --from <座標系>        .acrs の無いファイルの座標系（旧・新の両方に使います）
  --offset N             --json の points を何件目から出すか（既定 0）
  --limit N              --json の points を何件まで出すか（既定 20）
)HELP";

// The two methods give different figures for the same shape. Plane values carry the scale of the
// projection, which is 0.9999 on the origin meridian of the Japanese plane systems, so 1000 m on
// the ellipsoid measures 999.9 m there.
constexpr std::string_view kGeometry = R"HELP(tovc geometry area|perimeter|length "<ファイル>"… [--method plane|geodesic] [--per-feature] [--out <file>]

  --method plane|geodesic  plane: 平面直角座標の座標面積・距離（既定）、geodesic: 楕円体面上
  --per-feature         図形ごとの値も出す（--json では 20 件ずつ）
  --out <file.csv|json> 全件をファイルに書く（既にあるファイルは上書きしません）
  --from <座標系>       入力の座標系（ファイルに無いとき）
  --in-acrs <ファイル>  入力に使う補足ファイル（.acrs）
  --offset <n>          --json の図形をこの位置から（既定 0）
  --limit <n>           --json の図形の数（既定 20）
)HELP";

// The height basis matters because the two kinds differ by the geoid height: where the geoid lies
// 37 m above the ellipsoid, an ellipsoidal height of 40.0 is a TP height of 3.0. There is no input
// file here, so unlike in kConvert the choice of version starts at the observation date and not at
// an .acrs record.
constexpr std::string_view kPoint = R"HELP(tovc point <値1> <値2> [<高さ>] --from <座標系> --to <座標系>[,<座標系>…] [--pos2jgd <版>] [--date <観測日>]

  --height <基準>       <高さ> が ellipsoidal（楕円体高・省略時）か TP（標高）か
  --pos2jgd <版>        定常時補正（jgd2024d・bd）の版（例 202607。省略時は観測日 → 今日の版）
  --date <観測日>       観測日（YYYY-MM-DD）。定常時補正の版をこの日で選びます
)HELP";

// The sign of the model difference is 2024 minus 2011, so a positive value means that the newer
// model lies higher. The screen shows only the first 20 points of a file; the full table needs
// --out.
constexpr std::string_view kGeoid = R"HELP(tovc geoid <値1> <値2> --from <座標系>                       （地点のジオイド高 2011・2024）

  tovc geoid max        2 つのジオイド・モデルの差（2024 − 2011）の全国の最大・最小
  --file <ファイル>     点のファイルの全点のジオイド高（先頭 20 点を表示）
  --out <file.csv>      --file の全点の表を CSV に書く（既にあるファイルは上書きしません）
  --crs <座標系>        --from と同じ（両方あれば --from）
)HELP";

// The options are the same as the file and coordinate options of kGeoid, word for word except for
// what the table holds, so the two texts should change together.
constexpr std::string_view kInspect = R"HELP(tovc inspect <値1> <値2> --from <座標系>                     （地点のまとめ: 系・UTM 帯・ジオイド・地震補正）

  --file <ファイル>     点のファイルの全点のまとめ（先頭 20 点を表示）
  --out <file.csv>      --file の全点の表を CSV に書く（既にあるファイルは上書きしません）
  --crs <座標系>        --from と同じ（両方あれば --from）
)HELP";

// An event ID such as jgd2011:7 looks like a coordinate system but is not one; a plane zone would
// read jgd2011:jp:7. --out changes its format with the subcommand: CSV for quake at with --file,
// PNG for quake map.
constexpr std::string_view kQuake = R"HELP(tovc quake list ／ quake at <値1> <値2> --from <座標系> [--event <地震>]
tovc quake max --event <地震> ／ quake map --event <地震> [--out <file.png>]

  --event <地震>        地震の ID（jgd2011:7 など）か名前の一部。同じ名前が 2 件以上なら候補を示します
  --file <ファイル>     quake at: 点のファイルの全点の地震時の補正（先頭 20 点を表示）
  --out <file>          quake at --file: 全点の表を CSV に、quake map: 画像を PNG に書く（上書きしません）
  jgd2024c・jgd2024d    quake max --event に: 今期座標の補正の全国最大（semidyna・pos2jgd・定常時 も可）
)HELP";

}  // namespace

// An empty optional compares unequal to every string, so a call without a name passes all the
// tests and needs no check of its own. Matching is exact and case-sensitive: "Convert" or "conv"
// gets the general text. Since no two names are equal, the order of the tests does not matter.
std::string For(std::optional<std::string_view> name) {
  if (name == "convert") return std::string(kConvert);
  if (name == "check") return std::string(kCheck);
  if (name == "list") return std::string(kList);
  if (name == "info") return std::string(kInfo);
  if (name == "acrs") return std::string(kAcrs);
  if (name == "open") return std::string(kOpen);
  if (name == "mcp") return std::string(kMcp);
  if (name == "measure") return std::string(kMeasure);
  if (name == "diff") return std::string(kDiff);
  if (name == "geometry") return std::string(kGeometry);
  if (name == "point") return std::string(kPoint);
  if (name == "geoid") return std::string(kGeoid);
  if (name == "quake") return std::string(kQuake);
  if (name == "inspect") return std::string(kInspect);
  // The helps of the other commands come with the commands themselves.
  return std::string(kGeneral);
}

}  // namespace tovc::Help
