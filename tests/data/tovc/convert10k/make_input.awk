# 10,000 points "name,X,Y,H,memo" in the Tokyo datum, plane zone 7: 30% in the
# sample pack's TKY2JGD test cells of mesh 4937 (493700, 493702, 493704), 70%
# in mesh 5339; with the CSV shapes a reader meets (quoted fields, empty and
# odd names, short and long rows, blank lines, CR LF, text where a number is).
function next_value(span) { seed = (seed * 16807) % 2147483647; return seed % span }
function mm(v,   a) { a = v < 0 ? -v : v; return sprintf("%s%d.%03d", v < 0 ? "-" : "", int(a / 1000), a % 1000) }
BEGIN {
  seed = 20260517
  printf "name,X,Y,H,memo\n"
  for (i = 1; i <= 10000; i++) {
    k = i % 10
    if (k < 3) {
      x = -369000000 + next_value(8000000)
      if (k == 0) y = -15000000 + next_value(10500000)
      else if (k == 1) y = 8500000 + next_value(10500000)
      else y = 32000000 + next_value(10300000)
    } else {
      x = -68000000 + next_value(66000000)
      y = 173000000 + next_value(76000000)
    }
    h = next_value(3000000)
    r = next_value(1000)
    name = sprintf("P%05d", i)
    if (r < 40) name = ""
    else if (r < 50) name = sprintf("\"A,%d\"", i)
    else if (r < 55) name = sprintf("\"say \"\"%d\"\"\"", i)
    else if (r < 65) name = sprintf("点%d", i)
    else if (r < 70) name = sprintf("  Q%d  ", i)
    xs = mm(x); ys = mm(y); hs = mm(h)
    if (r >= 100 && r < 200) hs = ""
    if (r >= 200 && r < 205) hs = "abc"
    if (r >= 205 && r < 210) xs = "abc"
    if (r >= 210 && r < 213) ys = ""
    if (r >= 213 && r < 216) xs = "1e400"
    memo = "m" (i % 7)
    if (r >= 300 && r < 320) memo = "\"x, y\""
    line = name "," xs "," ys "," hs "," memo
    if (r >= 400 && r < 410) line = name "," xs "," ys
    if (r >= 410 && r < 420) line = line ",extra1,extra2"
    if (r >= 500 && r < 530) printf "%s\r\n", line
    else printf "%s\n", line
    if (r >= 600 && r < 605) printf "   \t\n"
  }
}
