#!/usr/bin/env python3
"""What a user might write instead of quillet -csv: the csv module, rows to <tr>."""
import csv
import io
import sys
from xml.sax.saxutils import escape

ENTITIES = {'"': "&quot;", "'": "&apos;"}

source = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-16-le", errors="surrogatepass", newline="")
target = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-16-le", errors="surrogatepass", newline="")
target.write("\ufeff<table>\r\n")
for row in csv.reader(source):
    target.write("<tr>\r\n")
    for cell in row:
        target.write("<td>" + escape(cell, ENTITIES) + "</td>\r\n")
    target.write("</tr>\r\n")
target.write("</table>\r\n")
target.flush()
