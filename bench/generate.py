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
    generate.py table-tab BYTES, generate.py table-semicolon BYTES
                                 the table, its fields separated by tabs or by
                                 semicolons (commas inside quoted fields stay)
    generate.py prose-ru BYTES, prose-el, prose-ar, prose-zh, and table-ru,
    table-el, table-ar, table-zh the prose and the table in Russian, Greek,
    Arabic and Chinese: the same shape (words, punctuation, the same share of
    markup characters and line ends), the words of that script (Chinese with
    no spaces between words and its own punctuation)

The same arguments always give the same bytes. Output is made from a block of
about a megabyte that is written again and again, so even gigabytes stream at
once without being held anywhere.
"""
import random
import sys

WORDS = (
    "the of and to in is was that for on with as by at from it an be this which "
    "or are not but had have his her they you were their one all we can there "
    "paper ink letter quill margin chapter verse reader season harbour river "
    "Zürich café naïve façade Ångström Kraków Ōsaka São Paulo résumé "
    "東京 文字 北京 Москва Αθήνα"
).split()
# Common words of each script, a few of them capitalised names, for texts of the
# prose's and the table's shape in that script.
SCRIPT_WORDS = {
    "ru": (
        "и в не на я что он с как а то все она так его но да ты к у же вы за бы по только её мне было вот от "
        "меня ещё нет о из ему теперь когда даже ну вдруг ли если уже или ни быть был него до вас опять уж вам "
        "ведь там потом себя ничего ей может они тут где есть надо ней для мы тебя их чем была сам без будто "
        "письмо перо бумага чернила поле глава стих читатель время года гавань река Москва Петербург Волга"
    ).split(),
    "el": (
        "και το να η του ο τα με που δεν θα από για την τη στο ένα είναι στην σε των τον οι μου αλλά μια "
        "όταν πολύ μας σας αυτό αυτή εδώ εκεί τώρα πάντα ποτέ ήταν έχει γράμμα πένα χαρτί μελάνι περιθώριο "
        "κεφάλαιο στίχος αναγνώστης εποχή λιμάνι ποταμός Αθήνα Θεσσαλονίκη Κρήτη"
    ).split(),
    "ar": (
        "في من على أن إلى التي الذي عن مع هذا هذه كان لا ما هو هي كل بعد قد بين ذلك عند كما حتى أو ثم "
        "لم لن كيف أين متى هنا هناك الآن دائما رسالة قلم ورق حبر هامش فصل بيت قارئ موسم ميناء نهر "
        "القاهرة بيروت دمشق"
    ).split(),
    "zh": (
        "我们 中国 时间 文字 北京 东京 书信 毛笔 纸张 墨水 页边 章节 诗句 读者 季节 港口 河流 城市 今天 明天 "
        "朋友 学习 工作 问题 世界 生活 因为 所以 但是 如果 已经 可以 没有 自己 知道 一个 这个 那个 什么 的 "
        "了 在 是 和 有 也 就 都 很 上海 长江"
    ).split(),
}
# Chinese puts no space between words, and has punctuation of its own.
SCRIPT_JOINERS = {"zh": ("", "，")}
SCRIPT_ENDS = {"zh": ["。", "！", "？", "；"], "ar": [".", "!", "؟", "؛"]}
ENDS = [".", "!", "?", ";"]
MARKUP = ["<b>", "&", "\"quoted\"", "it's", "a > b", "x < y", "R&D", "'single'"]
# Words as they come in source code and HTML: one or two markup characters each.
DENSE_WORDS = ["<p>", "</p>", "a&b", "&amp;", "x<y", "y>x", "->", "\"key\"", "'c'", "don't", "O'Neil",
               "\"quoted\"", "a<=b", "&&", "<br/>", "<a", "href=\"x\">"]
DENSE_SHARE = 0.4


def dense_word(rng, quotes=True):
    word = rng.choice(DENSE_WORDS)
    return word if quotes else word.replace('"', "'")


def joined(rng, words, script):
    """Words as the script writes them: with spaces, or for Chinese run together
    with a comma now and then."""
    if script not in SCRIPT_JOINERS:
        return " ".join(words)
    plain, comma = SCRIPT_JOINERS[script]
    text = words[0]
    for word in words[1:]:
        text += (comma if rng.random() < 0.12 else plain) + word
    return text


def prose_block(rng, dense=False, script=None):
    vocabulary = SCRIPT_WORDS[script] if script else WORDS
    lines = []
    size = 0
    while size < 1 << 20:
        words = []
        for _ in range(rng.randint(4, 22)):
            if dense:
                words.append(dense_word(rng) if rng.random() < DENSE_SHARE else rng.choice(WORDS))
            else:
                words.append(rng.choice(MARKUP) if rng.random() < 0.06 else rng.choice(vocabulary))
        line = joined(rng, words, script).capitalize() + rng.choice(SCRIPT_ENDS.get(script, ENDS))
        lines.append(line)
        if rng.random() < 0.15:
            lines.append("")  # paragraph break
        size += 2 * len(line) + 4
    return "\r\n".join(lines) + "\r\n"


def table_field(rng, dense=False, script=None):
    vocabulary = SCRIPT_WORDS[script] if script else WORDS
    kind = rng.random()
    if kind < 0.35:
        return str(rng.randint(0, 999999))
    if kind < 0.55:
        return "%d.%02d" % (rng.randint(0, 9999), rng.randint(0, 99))

    def word(quoted):
        if dense and rng.random() < DENSE_SHARE:
            # A quotation mark in a quoted field is doubled; outside one it has no place.
            return dense_word(rng).replace('"', '""') if quoted else dense_word(rng, quotes=False)
        return rng.choice(vocabulary)

    count = rng.randint(1, 5)
    if kind < 0.75:
        return joined(rng, [word(False) for _ in range(count)], script).replace(",", "")
    words = joined(rng, [word(True) for _ in range(count)], script)
    if kind < 0.9:
        return '"' + words + ", " + rng.choice(vocabulary) + '"'
    return '"' + words + ' ""' + rng.choice(vocabulary) + '"" <&>"'


def table_block(rng, dense=False, separator=",", script=None):
    lines = []
    size = 0
    while size < 1 << 20:
        line = separator.join(table_field(rng, dense, script) for _ in range(rng.randint(3, 9)))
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
        "densetable": lambda rng: table_block(rng, dense=True),
    }
    for script in SCRIPT_WORDS:
        makers["prose-" + script] = lambda rng, script=script: prose_block(rng, script=script)
        makers["table-" + script] = lambda rng, script=script: table_block(rng, script=script)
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
