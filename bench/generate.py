#!/usr/bin/env python3
"""Writes deterministic UTF-16LE benchmark input to standard output.

    generate.py prose BYTES      prose-like lines: markup characters, accents, CJK
    generate.py table BYTES      comma-separated lines, quoted fields with commas
                                 and doubled quotation marks
    generate.py longline BYTES   one comma-separated line of that size, no line end
    generate.py dense BYTES      prose in which about two words in five hold one of
                                 & < > " ' (source code, HTML fragments, quoted data)
    generate.py densetable BYTES the table with as many markup characters in its
                                 fields (quotation marks only inside quoted fields)
    generate.py wrapped BYTES    the prose's words, each paragraph wrapped in lines of at
                                 most 72 characters, a blank line between paragraphs
                                 (e-mail, README files, RFCs, Markdown)
    generate.py table-tab BYTES, generate.py table-semicolon BYTES
                                 the table, its fields separated by tabs or by
                                 semicolons (commas inside quoted fields stay)

The same arguments always give the same bytes. Output is made from a block of
about a megabyte that is written again and again, so even gigabytes stream at
once without being held anywhere.
"""
import random
import sys
import textwrap

WORDS = (
    "the of and to in is was that for on with as by at from it an be this which "
    "or are not but had have his her they you were their one all we can there "
    "paper ink letter quill margin chapter verse reader season harbour river "
    "Zürich café naïve façade Ångström Kraków Ōsaka São Paulo résumé "
    "東京 文字 北京 Москва Αθήνα"
).split()
MARKUP = ["<b>", "&", "\"quoted\"", "it's", "a > b", "x < y", "R&D", "'single'"]
# Words as they come in source code and HTML: one or two markup characters each.
DENSE_WORDS = ["<p>", "</p>", "a&b", "&amp;", "x<y", "y>x", "->", "\"key\"", "'c'", "don't", "O'Neil",
               "\"quoted\"", "a<=b", "&&", "<br/>", "<a", "href=\"x\">"]
DENSE_SHARE = 0.4


def dense_word(rng, quotes=True):
    word = rng.choice(DENSE_WORDS)
    return word if quotes else word.replace('"', "'")


def prose_block(rng, dense=False):
    lines = []
    size = 0
    while size < 1 << 20:
        words = []
        for _ in range(rng.randint(4, 22)):
            if dense:
                words.append(dense_word(rng) if rng.random() < DENSE_SHARE else rng.choice(WORDS))
            else:
                words.append(rng.choice(MARKUP) if rng.random() < 0.06 else rng.choice(WORDS))
        line = " ".join(words).capitalize() + rng.choice([".", "!", "?", ";"])
        lines.append(line)
        if rng.random() < 0.15:
            lines.append("")  # paragraph break
        size += 2 * len(line) + 4
    return "\r\n".join(lines) + "\r\n"


def wrapped_block(rng):
    # The paragraphs of the prose, each a run of lines up to its blank line.
    paragraphs = []
    for paragraph in prose_block(rng).split("\r\n\r\n"):
        words = paragraph.split()
        if words:
            lines = textwrap.wrap(" ".join(words), width=72, break_long_words=False, break_on_hyphens=False)
            paragraphs.append("\r\n".join(lines))
    # Ends with its blank line, so that the repeated blocks stay paragraphs apart.
    return "\r\n\r\n".join(paragraphs) + "\r\n\r\n"


def table_field(rng, dense=False):
    kind = rng.random()
    if kind < 0.35:
        return str(rng.randint(0, 999999))
    if kind < 0.55:
        return "%d.%02d" % (rng.randint(0, 9999), rng.randint(0, 99))

    def word(quoted):
        if dense and rng.random() < DENSE_SHARE:
            # A quotation mark in a quoted field is doubled; outside one it has no place.
            return dense_word(rng).replace('"', '""') if quoted else dense_word(rng, quotes=False)
        return rng.choice(WORDS)

    count = rng.randint(1, 5)
    if kind < 0.75:
        return " ".join(word(False) for _ in range(count)).replace(",", "")
    words = " ".join(word(True) for _ in range(count))
    if kind < 0.9:
        return '"' + words + ", " + rng.choice(WORDS) + '"'
    return '"' + words + ' ""' + rng.choice(WORDS) + '"" <&>"'


def table_block(rng, dense=False, separator=","):
    lines = []
    size = 0
    while size < 1 << 20:
        line = separator.join(table_field(rng, dense) for _ in range(rng.randint(3, 9)))
        lines.append(line)
        size += 2 * len(line) + 4
    return "\r\n".join(lines) + "\r\n"


def long_line_block(rng):
    return ",".join(table_field(rng) for _ in range(20000))


def main():
    makers = {
        "prose": prose_block,
        "table": table_block,
        "table-tab": lambda rng: table_block(rng, separator="\t"),
        "table-semicolon": lambda rng: table_block(rng, separator=";"),
        "longline": long_line_block,
        "dense": lambda rng: prose_block(rng, dense=True),
        "wrapped": wrapped_block,
        "densetable": lambda rng: table_block(rng, dense=True),
    }
    if len(sys.argv) != 3 or sys.argv[1] not in makers:
        sys.exit(__doc__)
    kind, total = sys.argv[1], int(sys.argv[2])
    rng = random.Random(20261218)
    make = makers[kind]
    block = make(rng).encode("utf-16-le")
    if kind == "longline":
        block += b",\x00"  # keep the repeated blocks in one line, fields apart
    out = sys.stdout.buffer
    written = 0
    while written < total:
        piece = block[: total - written]
        if len(piece) % 2:
            piece = piece[:-1]
            if not piece:
                break
        out.write(piece)
        written += len(piece)
    out.flush()


if __name__ == "__main__":
    main()
