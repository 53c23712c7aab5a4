#!/usr/bin/env python3
"""Checks the user documents against the code and the built program.

    python3 scripts/docs_check.py MANUAL_PAGE PROGRAM

MANUAL_PAGE is the page as the build fills it in, PROGRAM the built
kestravo. The facts that the documents copy must be the code's:

- the exit codes of lib/error_codes.h, in the manual page's EXIT STATUS,
  the guide's table and the Windows README.txt; kestravo-tree's
  (tree/tree_command_line.h) in its section of README.txt;
- the signals that end a run after its outputs are cleaned up
  (platform/posix/ending_signals.h), in the manual page and the guide;
- the type codes of the definition, in the tables of the manual page, the
  guide and README.txt: every row is tried against the program itself on a
  table of every field type and number shape, and the type letters against
  the descriptions of conv/field_types.cc;
- the lists of field types in prose ("fields of type C, D, L, M and N",
  "each field of type C, D, L or N has one line") in the README, the
  guide, the manual page and README.txt: a list with M names the types
  that get a definition line, one without M those that get a data line, as
  the program writes them for a table with a field of every type letter;
- the console texts of failures (the literals of conv/*.cc but
  host_table.cc, which are kestravo-tree's; what the drive
  table, platform/output_file.cc and each host's host_platform.cc and
  output_file.cc set *error or *refusal to, return, or give as a reason;
  the out-of-memory text), in the manual page's DIAGNOSTICS and in
  README.txt.
- kestravo-tree's own: the texts of its failures (what tree/*.cc,
  conv/host_table.cc and the POSIX host's folders give as a reason,
  refusal or error line) in the DIAGNOSTICS of man/kestravo-tree.1.in;
  the options of its help in that page's OPTIONS, the guide's section "A
  whole folder tree" and the bash completion; its exit codes
  (tree/tree_command_line.h, and 12) in the page's EXIT STATUS and the
  guide's table; and no option on a kestravo-tree line of the guide or
  README.md that the program does not have.

The guide's type codes each have an example field beside them, whose line
must be the program's.

Then every block of docs/guide.md and README.md marked "<!-- example:
TABLES -->" is run: its "$ " lines (with "> " lines going on) are run by
sh in a fresh folder home/ann/data of a temporary directory that
KESTRAVO_DRIVES maps as drive C, so the messages name C:\\home\\ann\\data
as they do for a user in /home/ann/data; what they print, standard error included, must be the
block's other lines. TABLES names what the folder holds: NAME (a copy of
examples/customer.dbf), short:NAME (the same, one record cut off),
empty:NAME (an empty file), dir:NAME (a folder). A block marked
"<!-- file: NAME -->" is written as NAME into the next example's folder.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
failures = []


def fail(text):
    failures.append(text)


def read(path):
    with open(os.path.join(TOP, path), encoding="utf-8") as f:
        return f.read()


def c_literals(source):
    """The string literals of a C++ source, comments left out, escapes read."""
    source = re.sub(r"//[^\n]*", "", source)
    source = re.sub(r"/\*.*?\*/", "", source, flags=re.S)
    texts = []
    for match in re.finditer(r'"((?:[^"\\\n]|\\.)*)"', source):
        text = match.group(1)
        text = re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(1), m.group(1)), text)
        texts.append(text)
    return texts


def plain(text):
    return re.sub(r"\s+", " ", text).strip()


def roff_text(source):
    """The words of a roff source: macros dropped, quotes and escapes read."""
    words = []
    for line in source.splitlines():
        if line.startswith('.\\"'):
            continue
        if line.startswith("."):
            macro, _, rest = line.partition(" ")
            joiner = "" if macro in (".BR", ".RB", ".IR", ".RI", ".BI", ".IB") else " "
            line = joiner.join(quoted or bare for quoted, bare in re.findall(r'"([^"]*)"|(\S+)', rest))
        words.append(line)
    text = "\n".join(words)
    for escape, replacement in (("\\e", "\\"), ("\\-", "-"), ("\\(aq", "'"), ("\\&", ""), ("\\(bu", "*"),
                                ("\\ ", " "), ("\\(em", "--")):
        text = text.replace(escape, replacement)
    text = re.sub(r"\\f[BIRP]", "", text)
    return text


def roff_section(source, name):
    match = re.search(r'^\.SH "?%s"?\n(.*?)(?=^\.SH |\Z)' % re.escape(name), source, flags=re.S | re.M)
    return match.group(1) if match else ""


def markdown_section(text, heading):
    match = re.search(r"^(#+) %s\n(.*?)(?=^#{1,%d} |\Z)" % (re.escape(heading), 9), text, flags=re.S | re.M)
    if not match:
        return ""
    level = len(match.group(1))
    body = match.group(2)
    end = re.search(r"^#{1,%d} " % level, body, flags=re.M)
    return body[: end.start()] if end else body


def text_section(text, heading):
    """A section of README.txt: its heading, underlined with dashes."""
    match = re.search(r"^%s\n-+\n(.*?)(?=^[^\n]+\n-+\n|\Z)" % re.escape(heading), text, flags=re.S | re.M)
    return match.group(1) if match else ""


# --- The exit codes -------------------------------------------------------

def check_exit_codes(page, guide, windows):
    codes = sorted(int(n) for n in re.findall(r"constexpr int EXIT_\w+ = (\d+);", read("lib/error_codes.h")))
    if not codes:
        fail("no exit codes found in lib/error_codes.h")
        return
    documented = {
        "the manual page's EXIT STATUS": sorted(int(n) for n in re.findall(r"^\.TP\n\.B (\d+)$",
                                                                            roff_section(page, "EXIT STATUS"), re.M)),
        "the guide's exit codes": sorted(int(n) for n in re.findall(r"^\| (\d+) \|", markdown_section(guide, "Exit codes"),
                                                                     re.M)),
        "README.txt's exit codes": sorted(int(n) for n in re.findall(r"^    (\d+) ", text_section(windows, "Exit codes"),
                                                                      re.M)),
    }
    for where, listed in documented.items():
        if listed != codes:
            fail("%s lists %s, lib/error_codes.h %s" % (where, listed, codes))


def check_tree_exit_codes(windows):
    """kestravo-tree's codes (tree/tree_command_line.h, and the library's
    for no memory left) in its section of README.txt."""
    codes = sorted(int(n) for n in re.findall(r"constexpr int TREE_EXIT_\w+ = (\d+);",
                                              read("tree/tree_command_line.h")))
    codes = sorted(codes + [int(n) for n in re.findall(r"constexpr int EXIT_LIBRARY_FATAL = (\d+);",
                                                       read("lib/error_codes.h"))])
    section = text_section(windows, "kestravo-tree: every table of a folder tree")
    listed = sorted(int(n) for n in re.findall(r"^    (\d+) ", section, re.M))
    if len(codes) < 2 or listed != codes:
        fail("README.txt's kestravo-tree section lists the exit codes %s, the code %s" % (listed, codes))


# --- The signals ----------------------------------------------------------

def signal_lists(text):
    """Every list of three or more signal names in a text, in its order."""
    text = plain(text)
    lists = []
    for match in re.finditer(r"SIG[A-Z0-9]+(?:,? (?:and )?SIG[A-Z0-9]+){2,}", text):
        lists.append(re.findall(r"SIG[A-Z0-9]+", match.group(0)))
    return lists


def check_signals(page, guide):
    """The longest list of a document is the code's; shorter ones are a part of it."""
    source = read("platform/posix/ending_signals.h")
    block = re.search(r"ENDING_SIGNALS\[\] = \{(.*?)\};", source, flags=re.S)
    signals = []
    for line in block.group(1).splitlines() if block else []:
        if not line.lstrip().startswith("#"):
            signals += [name for name in re.findall(r"\bSIG[A-Z0-9]+\b", line) if name not in signals]
    if not signals:
        fail("no signals found in platform/posix/ending_signals.h")
        return
    for where, text in (("the manual page", roff_text(page)), ("the guide", guide)):
        lists = signal_lists(text)
        if not lists:
            fail("%s lists no signals that clean up" % where)
            continue
        longest = max(lists, key=len)
        if longest != signals:
            fail("%s lists the signals %s, platform/posix/ending_signals.h %s" % (where, longest, signals))
        for listed in lists:
            if any(name not in signals for name in listed):
                fail("%s names %s among the signals, platform/posix/ending_signals.h has %s" % (where, listed, signals))


# --- The type codes -------------------------------------------------------

TYPE_ROW = re.compile(r"^\s*([A-Z])\s{2,}(any|decimals [>=] 0, length (?:<= \d+|>= \d+|\d+ to \d+))\s+(s LENGTH|[a-zA-Z])(?:\s*$|\s{2,}\S.*$)")


def type_rows(text):
    return [match.groups() for match in map(TYPE_ROW.match, text.splitlines()) if match]


def documented_code(rows, field_type, length, decimals):
    """The code the rows give a field, or None when no row does."""
    for row_type, condition, code in rows:
        if row_type != field_type:
            continue
        if condition != "any":
            wanted, bound = re.match(r"decimals ([>=]) 0, length (.*)", condition).groups()
            if (wanted == ">") != (decimals > 0):
                continue
            parts = bound.split()
            if parts[0] == "<=" and not length <= int(parts[1]):
                continue
            if parts[0] == ">=" and not length >= int(parts[1]):
                continue
            if len(parts) == 3 and not int(parts[0]) <= length <= int(parts[2]):
                continue
        return "s %d" % length if code == "s LENGTH" else code
    return None


def field_table(fields):
    """A dBASE III table of no records with the fields (name, type, length, decimals)."""
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(length for _, _, length, _ in fields)
    data = bytearray(struct.pack("<B3BIHH20x", 0x03, 126, 12, 25, 0, header_length, record_length))
    for name, field_type, length, decimals in fields:
        data += struct.pack("<11sc4xBB14x", name.encode(), field_type.encode(), length, decimals)
    return bytes(data + b"\r\x1a")


# The example columns of a row: "NAME N 7.2    field: NAME f".
TYPE_EXAMPLE = re.compile(r"\s{2,}([A-Z_0-9]+) ([A-Z])(?: (\d+)(?:\.(\d+))?)?\s{2,}(field: .*)$")
STORED_LENGTH = {"D": 8, "L": 1, "M": 10}


def type_examples(text):
    """(name, type, length, decimals, line) of each example beside a type-code row."""
    examples = []
    for line in text.splitlines():
        match = TYPE_ROW.match(line) and TYPE_EXAMPLE.search(line)
        if match:
            name, field_type, length, decimals, shown = match.groups()
            length = int(length) if length else STORED_LENGTH.get(field_type, 1)
            examples.append((name, field_type, length, int(decimals or 0), shown.rstrip()))
    return examples


def check_type_codes(program, page, guide, windows):
    described = read("conv/field_types.cc")
    letters = sorted(set(re.findall(r"^\s*\{'([A-Z])',", described, re.MULTILINE)))
    fields = [("CF", "C", 20, 0), ("DF", "D", 8, 0), ("LF", "L", 1, 0), ("MF", "M", 10, 0), ("XF", "F", 10, 2)]
    for length in range(1, 20):
        for decimals in (0, 2):
            fields.append(("N%d_%d" % (length, decimals), "N", length, decimals))
    examples = type_examples(guide)
    fields += [example[:4] for example in examples]
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "types.dbf"), "wb") as f:
            f.write(field_table(fields))
        subprocess.run([program, "types", "-2"], cwd=work, stdout=subprocess.DEVNULL, env=program_environment(),
                       check=False)
        try:
            with open(os.path.join(work, "types.def"), encoding="ascii") as f:
                lines = f.read().splitlines()[3:]
        except OSError:
            fail("%s wrote no types.def for the table of every type" % program)
            return
    written = {}
    for line in lines:
        name, code = re.match(r"field: (\S+) (.*?) ?$", line).groups()
        written[name] = code
    for name, field_type, length, decimals, shown in examples:
        line = "field: %s %s" % (name, written.get(name))
        if shown != line:
            fail("the guide shows a field %s %s %d.%d as '%s', the program writes '%s'" %
                 (name, field_type, length, decimals, shown, line))
    if len(examples) != len(type_rows(guide)):
        fail("the guide shows an example for %d of its %d type codes" % (len(examples), len(type_rows(guide))))
    for where, text in (("the manual page", roff_text(page)), ("the guide", guide), ("README.txt", windows)):
        rows = type_rows(text)
        if not rows:
            fail("%s has no table of type codes" % where)
            continue
        row_letters = sorted(set(row[0] for row in rows))
        if row_letters != letters:
            fail("%s gives codes for the types %s, conv/field_types.cc for %s" % (where, row_letters, letters))
        for name, field_type, length, decimals in fields:
            expected = written.get(name)
            given = documented_code(rows, field_type, length, decimals)
            if given != expected:
                fail("%s gives a field %s %d.%d the code %s, the program %s" %
                     (where, field_type, length, decimals, given, expected))


# The prose lists of field types: "fields of type C, D, L, M and N", "each
# field of type C, D, L or N", "fields of types other than ...".
TYPE_LIST = re.compile(r"\btypes? (?:other than )?([A-Z](?:, [A-Z])+,? (?:and|or) [A-Z])\b")


def converted_types(program):
    """The type letters that get a definition line and those that get a data
    line, as the program writes a table of one record with a field of every
    letter: each value is a date-like text whose year names its field."""
    letters = [chr(c) for c in range(ord("A"), ord("Z") + 1)]
    fields = [("F_" + letter, letter, 8, 0) for letter in letters]
    table = bytearray(field_table(fields)[:-1])
    table[4:8] = struct.pack("<I", 1)
    table += b" " + b"".join(b"%04d0101" % (1900 + i) for i in range(len(letters))) + b"\x1a"
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "every.dbf"), "wb") as f:
            f.write(table)
        subprocess.run([program, "every", "-2"], cwd=work, stdout=subprocess.DEVNULL, env=program_environment(),
                       check=False)
        try:
            with open(os.path.join(work, "every.def"), encoding="ascii") as f:
                definition = f.read()
            with open(os.path.join(work, "every.txt"), encoding="ascii") as f:
                data = f.read()
        except OSError:
            fail("%s wrote no texts for the table of every type letter" % program)
            return None, None
    declared = sorted(re.findall(r"^field: F_([A-Z]) ", definition, re.M))
    years = re.findall(r"^(\d{4})/?\d\d/?\d\d$", data, re.M)
    with_data = sorted(letters[int(year) - 1900] for year in years)
    return declared, with_data


def check_type_lists(program, readme, page, guide, windows):
    """Each list names the types that get a definition line (the list with M)
    or those that get a data line (the one without), and each document has
    the lists it is known to hold."""
    declared, with_data = converted_types(program)
    if not declared or not with_data:
        fail("the program declared %s and wrote data for %s of every type letter" % (declared, with_data))
        return
    kinds = {"converted": (declared, "a definition line"), "with a line": (with_data, "a data line")}
    documents = (("README.md", readme, ("converted",)), ("the guide", guide, ("with a line",)),
                 ("the manual page", plain(roff_text(page)), ("converted", "with a line")),
                 ("README.txt", windows, ("converted", "with a line")))
    for where, text, wanted in documents:
        found = set()
        for match in TYPE_LIST.finditer(plain(text)):
            listed = sorted(re.findall(r"[A-Z]", match.group(1)))
            kind = "converted" if "M" in listed else "with a line"
            found.add(kind)
            expected, what = kinds[kind]
            if listed != expected:
                fail("%s lists the types %s ('%s'); those that get %s are %s" %
                     (where, listed, match.group(0), what, expected))
        for kind in wanted:
            if kind not in found:
                fail("%s lists nowhere the types that get %s" % (where, kinds[kind][1]))


# --- The console texts of failures ----------------------------------------

FAILURE_TEXT = re.compile(r"^(Can't \w+ file|: .*\w.*\w.*|\s*\d* ?files have .*| Warning: .*| records; .*)$")


def conv_failure_texts():
    texts = []
    for name in sorted(os.listdir(os.path.join(TOP, "conv"))):
        # The texts of conv/host_table.cc are kestravo-tree's.
        if name.endswith(".cc") and not name.endswith("_test.cc") and name != "host_table.cc":
            for text in c_literals(read("conv/" + name)):
                opening = text.startswith(("Can't ", " Warning: "))
                if opening or FAILURE_TEXT.match(text) and len(text.split()) >= 3:
                    texts.append(text)
    return [t.strip() for t in texts]


def host_texts(path, kinds=("error", "refusal", "return"), every_reason=False):
    """The texts a host platform gives as why it cannot run or use a name:
    what it sets *error or *refusal to and the texts it returns, by kind;
    with every_reason, also every literal that is a reason (": it is ...")."""
    # Windows names its longest path by MAX_PATH, 260 with its terminator.
    source = read(path).replace('" + std::to_string(MAX_PATH - 1) + "', "259")
    source = re.sub(r"//[^\n]*", "", source)
    starts = {"error": r"\*error = ", "refusal": r"\*refusal = ", "return": r"return "}
    texts = []
    statement_pattern = r'(?:%s)((?=")(?:"(?:[^"\\\n]|\\.)*"|[^;"])*);' % "|".join(starts[kind] for kind in kinds)
    for statement in re.findall(statement_pattern, source):
        texts += [t for t in c_literals(statement) if len(t.split()) >= 3]
    if every_reason:
        texts += [t for t in c_literals(source) if t.startswith(": ") and len(t.split()) >= 3 and t not in texts]
    return [t.strip().strip('"').strip() for t in texts]


def check_failure_texts(page, windows):
    conv = conv_failure_texts()
    if not any(t.startswith("Can't open file") for t in conv):
        fail("no failure texts found in conv/*.cc")
        return
    out_of_memory = re.search(r'OUT_OF_MEMORY_TEXT\[\] = "([^"]*)"', read("lib/qvmall10.h")).group(1)
    # The drive table's lookup texts are every host's; its *error texts are
    # those of KESTRAVO_DRIVES, which only the POSIX host reads.
    lookup_texts = host_texts("platform/drive_table.cc", ("refusal", "return"))
    drive_texts = [t.strip(' :"') for t in host_texts("platform/drive_table.cc", ("error",))]
    if not lookup_texts or not drive_texts:
        fail("no lookup or drive texts found in platform/drive_table.cc")
    # The outputs' texts of platform/output_file.cc are every host's too.
    shared = host_texts("platform/output_file.cc", every_reason=True)
    hosts = {}
    for host in ("posix", "windows"):
        hosts[host] = shared + [t for name in ("host_platform.cc", "output_file.cc")
                                for t in host_texts("platform/%s/%s" % (host, name), every_reason=True)]
    posix = conv + lookup_texts + hosts["posix"] + drive_texts + [out_of_memory]
    # Windows finds every name without case, so no name matches in other cases.
    windows_texts = [t for t in conv + lookup_texts if "in other cases" not in t] + hosts["windows"] + [out_of_memory]
    diagnostics = plain(roff_text(roff_section(page, "DIAGNOSTICS")))
    if not diagnostics:
        fail("the manual page has no DIAGNOSTICS")
    for text in posix:
        if plain(text) not in diagnostics:
            fail("the manual page's DIAGNOSTICS does not give the text '%s'" % text)
    windows_plain = plain(windows)
    for text in windows_texts:
        if plain(text) not in windows_plain:
            fail("README.txt does not give the text '%s'" % text)


# --- kestravo-tree --------------------------------------------------------

# The statements of tree/*.cc, conv/host_table.cc (the files of a table by
# their host paths) and the POSIX host's folders that give a
# reason: what a refusal, an error line or a reason is made of, and the
# reasons named once as constants.
TREE_REASON = re.compile(r'(?:\*reason = |\bwhy = |failure = |\brefuse\(|\berror_line\(|const char\* const \w+ = )'
                         r'((?:"(?:[^"\\\n]|\\.)*"|[^;"])*);')


def tree_failure_texts():
    """The texts kestravo-tree words its failures with, beside kestravo's:
    each literal of a reason of two words or more, or one that opens with
    "Can't "."""
    sources = ["tree/" + name for name in sorted(os.listdir(os.path.join(TOP, "tree")))
               if name.endswith(".cc") and not name.endswith("_test.cc")]
    texts = []
    for path in sources + ["conv/host_table.cc", "platform/posix/host_folders.cc"]:
        source = re.sub(r"//[^\n]*", "", read(path))
        for statement in TREE_REASON.findall(source):
            for text in c_literals(statement):
                text = text.strip()
                if (len(text.split()) >= 2 or text.startswith("Can't ")) and text not in texts:
                    texts.append(text)
    return texts


def tree_options():
    """Each option of kestravo-tree's help, as its forms ("-j", "--jobs")."""
    options = []
    for text in c_literals(read("tree/tree_command_line.cc")):
        match = re.match(r"  (?:(-\w), |    )(--[a-z-]+)", text)
        if match:
            options.append([form for form in match.groups() if form])
    return options


def tree_exit_codes():
    """The exit codes of tree/tree_command_line.h, and 12 for memory."""
    codes = [int(n) for n in re.findall(r"constexpr int TREE_EXIT_\w+ = (\d+);", read("tree/tree_command_line.h"))]
    return sorted(set(codes + [12])) if codes else []


def named_options(text):
    """The options a text names after "kestravo-tree" or in backticks."""
    return set(re.findall(r"(?<![\w-])(--?[a-z0-9][a-z-]*)", text))


def check_tree(tree_page, guide, readme):
    texts, options, codes = tree_failure_texts(), tree_options(), tree_exit_codes()
    if not any(t.startswith("Can't ") for t in texts) or not options or not codes:
        fail("no failure texts, options or exit codes of kestravo-tree found in tree/")
        return
    diagnostics = plain(roff_text(roff_section(tree_page, "DIAGNOSTICS")))
    for text in texts:
        if plain(text) not in diagnostics:
            fail("kestravo-tree.1's DIAGNOSTICS does not give the text '%s'" % text)
    page_options = named_options(roff_text(roff_section(tree_page, "OPTIONS")))
    section = markdown_section(guide, "A whole folder tree")
    doorway = markdown_section(readme, "Many tables")
    guide_options = named_options(" ".join(re.findall(r"`([^`]*)`", section)))
    for forms in options:
        for form in forms:
            if form not in page_options:
                fail("kestravo-tree.1's OPTIONS does not give %s" % form)
        if not any(form in guide_options for form in forms):
            fail("the guide's section on kestravo-tree does not name the option %s" % " or ".join(forms))
    completion = read("completion/kestravo-tree.bash")
    offered = set(re.findall(r"(?:\\n|')(--?[a-z0-9][a-z-]*)=?", completion))
    for forms in options:
        for form in forms:
            if form not in offered:
                fail("completion/kestravo-tree.bash does not offer %s" % form)
    known = set(form for forms in options for form in forms)
    # Every option of a kestravo-tree line the guide and the README show is one it has.
    for where, text in (("the guide", section), ("README.md", doorway)):
        for line in re.findall(r"kestravo-tree((?: [^`\n]*)?)", text):
            for option in named_options(line) - known - {"-", "--"}:
                fail("%s gives kestravo-tree an option %s it does not have" % (where, option))
    listed = {
        "kestravo-tree.1's EXIT STATUS": re.findall(r"^\.TP\n\.B (\d+)$", roff_section(tree_page, "EXIT STATUS"), re.M),
        "the guide's exit codes of kestravo-tree": re.findall(r"^\| (\d+) \|", section, re.M),
    }
    for where, found in listed.items():
        if sorted(int(n) for n in found) != codes:
            fail("%s lists %s, tree/tree_command_line.h %s (and 12)" % (where, sorted(int(n) for n in found), codes))


# --- The guide's examples -------------------------------------------------

def program_environment():
    environment = {key: value for key, value in os.environ.items() if not key.startswith(("LC_", "LANG"))}
    environment.pop("KESTRAVO_DRIVES", None)
    environment["LC_ALL"] = "C"
    return environment


def marked_examples(guide):
    """(line number, tables, files, commands, expected output) of each example."""
    examples = []
    files = {}
    lines = guide.splitlines()
    index = 0
    while index < len(lines):
        marker = re.match(r"<!-- (example|file): ?(.*?) ?-->$", lines[index])
        index += 1
        if not marker:
            continue
        start = index
        if index >= len(lines) or not lines[index].startswith("```"):
            fail("line %d: the marker is not followed by a block" % start)
            continue
        end = lines.index("```", index + 1)
        block = lines[index + 1:end]
        index = end + 1
        if marker.group(1) == "file":
            files[marker.group(2)] = "\n".join(block) + "\n"
            continue
        commands, expected = [], []
        for line in block:
            if line.startswith("$ "):
                commands.append(line[2:])
            elif line.startswith("> ") and commands:
                commands[-1] += "\n" + line[2:]
            else:
                expected.append(line)
        examples.append((start, marker.group(2).split(), files, commands, expected))
        files = {}
    return examples


def run_example(program, tables, files, commands):
    sample = os.path.join(TOP, "examples", "customer.dbf")
    with open(sample, "rb") as f:
        table = f.read()
    record_length = struct.unpack_from("<H", table, 10)[0]
    header_length = struct.unpack_from("<H", table, 8)[0]
    records = struct.unpack_from("<I", table, 4)[0]
    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "home", "ann", "data")
        os.makedirs(folder)
        for entry in tables:
            kind, _, name = entry.rpartition(":")
            path = os.path.join(folder, name)
            if kind == "dir":
                os.mkdir(path)
                continue
            content = {"": table, "empty": b"", "short": table[: header_length + (records - 1) * record_length]}[kind]
            with open(path, "wb") as f:
                f.write(content)
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                f.write(text)
        bin_folder = os.path.join(root, "bin")
        os.mkdir(bin_folder)
        os.symlink(os.path.abspath(program), os.path.join(bin_folder, "kestravo"))
        environment = program_environment()
        environment["PATH"] = bin_folder + os.pathsep + environment.get("PATH", "/usr/bin:/bin")
        environment["KESTRAVO_DRIVES"] = "C=" + root
        result = subprocess.run(["sh", "-c", "\n".join(commands)], cwd=folder, env=environment,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, check=False, timeout=60)
        return result.stdout.decode("latin-1")


def check_examples(program, path):
    examples = marked_examples(read(path))
    if not examples:
        fail("%s marks no example" % path)
    for line, tables, files, commands, expected in examples:
        output = run_example(program, tables, files, commands)
        if output.rstrip("\n") != "\n".join(expected).rstrip("\n"):
            fail("%s line %d: the example printed\n%s\ninstead of\n%s" % (path, line, output, "\n".join(expected)))
    return len(examples)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    page_path, program = sys.argv[1], os.path.abspath(sys.argv[2])
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    guide = read("docs/guide.md")
    windows = read("packaging/windows/README.txt")
    check_exit_codes(page, guide, windows)
    check_tree_exit_codes(windows)
    check_signals(page, guide)
    check_type_codes(program, page, guide, windows)
    check_failure_texts(page, windows)
    check_type_lists(program, read("README.md"), page, guide, windows)
    check_tree(read("man/kestravo-tree.1.in"), guide, read("README.md"))
    count = check_examples(program, "docs/guide.md") + check_examples(program, "README.md")
    for text in failures:
        print("docs_check: " + text, file=sys.stderr)
    if failures:
        sys.exit(1)
    print("docs_check: the documents agree with the code (exit codes, signals, type codes, type lists, failure texts) "
          "and kestravo-tree's (failure texts, options, exit codes), and the %d examples of the guide and the README "
          "give what they show" % count)


if __name__ == "__main__":
    main()
