#!/usr/bin/env python3
"""Seeded tables for the -sheet modes, and what Python's csv module reads in them.

    sheet_peer.py SEED COUNT

For each of the three separators, COUNT tables of the kinds a spreadsheet's export
and its users make: quoted and unquoted cells, doubled quotes, separators and CR,
LF and CR LF inside quotes, text after closing quotes, apostrophes, empty lines,
with and without a last line end, an unclosed quote at the end, U+FEFF, U+0000
and lone surrogates. Each table goes out with the rows that csv.reader (the excel
dialect with that delimiter) reads from it, and the warnings quillet must give
(the hint on a first row of one cell that holds another mode's separator too).

Where the text after a closing quote and the unclosed quote stand is known from
how the table was made; csv.reader with strict=True must then stop at the first
of them, on the same line, or this script fails.

Written to standard output as items, each its length in bytes, a blank and the
bytes: per table the mode option, the input (UTF-16LE), the warnings (UTF-8,
lines ending in LF), the number of rows, and per row the number of cells and
each cell (UTF-16LE).
"""
import csv
import io
import random
import sys

MODES = {",": "-sheet", "\t": "-sheet:tab", ";": "-sheet:semicolon"}
LINE_ENDS = ["\r\n", "\n", "\r"]
PLAIN = list("abcdefxyz ABC0123456789.-_/") + ["\u00e9", "\u4e2d", "\U0001F600", "'", "<", ">", "&", ",", ";", "\t"]
# Units that XML does not allow or that the reading must pass untouched.
ODD = ["\x00", "\ud800", "\udc00", "\ufeff", "\x0c", "\ufffe", "\udbff\udfff"]


def unit(rng, sep, odd):
    while True:
        u = rng.choice(ODD) if odd and rng.random() < 0.08 else rng.choice(PLAIN)
        if u != sep:
            return u


def unquoted_text(rng, sep, odd, length):
    """Text of an unquoted cell: no separator and no line end; a quote only after the first unit."""
    text = ""
    for _ in range(length):
        text += '"' if text and rng.random() < 0.1 else unit(rng, sep, odd)
    return text


def quoted_content(rng, sep, odd):
    """What stands between the quotes of a quoted cell: anything, quotes doubled."""
    text = ""
    for _ in range(rng.randint(0, 8)):
        pick = rng.random()
        if pick < 0.12:
            text += '""'
        elif pick < 0.22:
            text += sep
        elif pick < 0.34:
            text += rng.choice(LINE_ENDS)
        else:
            text += unit(rng, sep, odd)
    return text


class Table:
    def __init__(self):
        self.text = ""
        self.kept = []  # positions of text kept after a closing quote
        self.unclosed = None  # position of the quote that the end leaves open


def field(rng, sep, odd, table):
    pick = rng.random()
    if pick < 0.15:
        return
    if pick < 0.55:
        text = unquoted_text(rng, sep, odd, rng.randint(1, 6))
        if not table.text and text.startswith("\ufeff"):
            # It would be the input's byte order mark, and a quote after it would open the field.
            text = "x" + text[1:]
        table.text += text
        return
    table.text += '"' + quoted_content(rng, sep, odd) + '"'
    if rng.random() < 0.2:
        table.kept.append(len(table.text))
        first = unit(rng, sep, odd)
        table.text += first + unquoted_text(rng, sep, odd, rng.randint(0, 3))


def make_table(rng, sep):
    odd = rng.random() < 0.3
    table = Table()
    if rng.random() < 0.15:
        table.text += "\ufeff"
    for _ in range(rng.randint(0, 6)):
        if rng.random() < 0.12:
            pass  # an empty line
        else:
            for at in range(rng.randint(1, 5)):
                if at:
                    table.text += sep
                field(rng, sep, odd, table)
        table.text += rng.choice(LINE_ENDS)
    if table.text.endswith(("\r", "\n")) and rng.random() < 0.4:
        # No line end after the last row.
        table.text = table.text[: -2 if table.text.endswith("\r\n") else -1]
    if rng.random() < 0.12:
        if table.text and table.text[-1] not in "\r\n":
            table.text += sep
        table.unclosed = len(table.text)
        table.text += '"' + quoted_content(rng, sep, odd)
    return table


def line_of(text, at):
    before = text[:at]
    return 1 + before.count("\n") + before.count("\r") - before.count("\r\n")


def plural(count, word):
    return f"{count} {word}" + ("" if count == 1 else "s")


def warnings_of(table):
    lines = ""
    kept = sorted({line_of(table.text, at) for at in table.kept})
    if kept:
        lines += (f"quillet: warning: text after a closing quote kept: first on line {kept[0]}, "
                  f"on {plural(len(kept), 'line')} in all\n")
    if table.unclosed is not None:
        lines += (f"quillet: warning: quoted cell not closed: first on line {line_of(table.text, table.unclosed)}, "
                  f"on 1 line in all\n")
    return lines


# The separators another -sheet mode may stand for, in the order the hint looks for them.
HINTS = (("\t", "tabs", "-sheet:tab", "tab"), (";", "semicolons", "-sheet:semicolon", "semicolon"),
         (",", "commas", "-sheet", "comma"))


def first_row_hint(table, sep, rows):
    """The last warning: a first row of one unquoted cell holding another mode's separator."""
    if not rows or len(rows[0]) != 1 or peer_text(table).startswith('"'):
        return ""
    for other, plural_name, mode, kind in HINTS:
        if other != sep and other in rows[0][0]:
            return (f"quillet: warning: the first row is one cell holding {plural_name}: give {mode} "
                    f"if the table is {kind}-separated\n")
    return ""


def peer_text(table):
    return table.text[1:] if table.text.startswith("\ufeff") else table.text


def check_with_strict_peer(table, sep):
    """csv.reader in strict mode stops at the first case the warnings are about."""
    reader = csv.reader(io.StringIO(peer_text(table), newline=""), delimiter=sep, strict=True)
    try:
        for _ in reader:
            pass
        met = None
    except csv.Error as error:
        met = (str(error), reader.line_num)
    # The BOM, dropped before the peer reads, is on line 1 and moves no line.
    if table.kept:
        expected = ("'%s' expected after '\"'" % sep, line_of(table.text, table.kept[0]))
    elif table.unclosed is not None:
        # The last line read: a line end at the very end starts no other.
        last = line_of(table.text, len(table.text)) - (1 if table.text.endswith(("\r", "\n")) else 0)
        expected = ("unexpected end of data", last)
    else:
        expected = None
    if met != expected:
        sys.exit(f"the strict peer met {met!r}, the table was made with {expected!r}: {table.text!r}")


def item(out, data):
    out.write(str(len(data)).encode() + b" " + data)


def units(text):
    return text.encode("utf-16-le", "surrogatepass")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rng = random.Random(int(sys.argv[1]))
    count = int(sys.argv[2])
    csv.field_size_limit(1 << 30)
    out = sys.stdout.buffer
    for sep, mode in MODES.items():
        for _ in range(count):
            table = make_table(rng, sep)
            check_with_strict_peer(table, sep)
            rows = list(csv.reader(io.StringIO(peer_text(table), newline=""), delimiter=sep))
            item(out, mode.encode())
            item(out, units(table.text))
            item(out, (warnings_of(table) + first_row_hint(table, sep, rows)).encode())
            item(out, str(len(rows)).encode())
            for row in rows:
                item(out, str(len(row)).encode())
                for cell in row:
                    item(out, units(cell))
    out.flush()


if __name__ == "__main__":
    main()
