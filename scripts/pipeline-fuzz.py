#!/usr/bin/env python3
"""Whole-pipeline mutation fuzzing of the vistrel command.

Each round takes a document (a seed: tests/corpus documents and the seeds of make-pipeline-seeds.py),
mutates its bytes, sometimes also what lies around it (a FIFO in its place or as its ._ sidecar,
symbolic links waiting in its preview folder or at the temporary names a writer that names them by
its process id would take, a folder where the thumbnail should go, a full disk, a settings file that
is huge or a FIFO, a link to / in the folder walked), and runs

    vistrel preview -o OUT DOC        vistrel preview --single-file -o OUT DOC
    vistrel thumbnail DOC OUT/thumb.png
    vistrel info --json DOC           vistrel info --json --picture DOC
    vistrel info -r --json FOLDER     vistrel thumbnail --cache -r FOLDER

in a folder of its own, each with a budget: BUDGET_SECONDS of wall time and BUDGET_MB of peak
resident memory (children included, as wait4 reports it). Each run is one check, failed for:

- crash: ended by a signal, or a sanitizer's report (AddressSanitizer, UndefinedBehaviorSanitizer)
- time: ran past the budget (killed at budget + grace)
- memory: peak resident memory over the budget
- files: anything outside what the command was asked to write created, changed or removed (the
  document, its sidecars, the home folder, TMPDIR, files that links point to), or a process left behind;
  an output that is not whole when the command succeeded, or left behind (or a temporary file of it)
  when it failed

The command under test is an ASan+UBSan build, which is slower and bigger than a release build; a
run over the budget there is run again on the release build (--reference) and judged by that run.
Every failure is kept in the findings folder: the input, what was around it, the command, stderr.
"""
import argparse
import os
import random
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

COMMANDS = {
    "preview": lambda doc, out: ["preview", "-o", out, doc],
    "preview-single": lambda doc, out: ["preview", "--single-file", "-o", out, doc],
    "thumbnail": lambda doc, out: ["thumbnail", doc, os.path.join(out, "thumb.png")],
    "info": lambda doc, out: ["info", "--json", doc],
    "info-picture": lambda doc, out: ["info", "--json", "--picture", doc],
    "info-walk": lambda doc, out: ["info", "-r", "--json", os.path.dirname(doc)],
    "thumbnail-cache": lambda doc, out: ["thumbnail", "--cache", "-r", "-j", "1", os.path.dirname(doc)],
}

# What each command writes under OUT, and how its end shows that it was written whole.
OUTPUTS = {
    "preview": lambda name: (name + ".qlpreview", "Preview.html", b"</html>\n"),
    "preview-single": lambda name: (name + ".html", "", b"</html>\n"),
    "thumbnail": lambda name: ("thumb.png", "", b"IEND\xaeB`\x82"),
}

SURROUNDINGS = ["fifo-document", "fifo-sidecar", "fifo-macosx-sidecar", "links-in-preview", "folder-as-thumbnail",
                "links-at-temporary-names", "full-disk", "settings-bomb", "fifo-settings", "folder-link-in-tree"]
# The settings file, where the plug-in's preferences live for HOME.
SETTINGS = os.path.join(".local", "share", "Preferences", "org.vistrel.VistrelPro.plist")
# A disk with this much room left, as a file size limit (a write past it fails, as on a full disk).
FULL_DISK_BYTES = 48 << 10


def settings_bomb():
    """A binary property list of 16 MB: an array of 4,000,000 references to one string."""
    count = 4_000_000
    objects = [b"\x5f\x10\x10" + b"x" * 16]  # object 1: a 16-byte ASCII string (length as an int marker)
    header = b"bplist00"
    array = b"\xaf\x13" + count.to_bytes(8, "big") + (1).to_bytes(4, "big") * count  # object 0
    offsets = [len(header), len(header) + len(array)]
    table_at = offsets[1] + len(objects[0])
    table = b"".join(offset.to_bytes(4, "big") for offset in offsets)
    trailer = bytes(6) + bytes([4, 4]) + (2).to_bytes(8, "big") + (0).to_bytes(8, "big") + table_at.to_bytes(8, "big")
    return header + array + objects[0] + table + trailer

# Tokens that steer parsers into their rarer paths; numbers that size things.
TOKENS = [
    b"<x:xmpmeta", b"</x:xmpmeta>", b"<xmpGImg:image>", b"</xmpGImg:image>", b"<dc:format>application/pdf</dc:format>",
    b"%AI7_Thumbnail: 30000 30000 8\r%%BeginData: 9 Hex Bytes\r", b"\r%%EndData", b"%%BoundingBox: 0 0 30000 30000\n",
    b"%%BoundingBox: 0 0 -5 99999999\n", b"%_1 /Bool (kAIParametersPDFCompatibility)", b"/MediaBox [0 0 14400 14400]",
    b"<stFnt:fontName>", b"<xmpG:swatchName>", b"<rdf:li>", b"</rdf:li>", b"<stRef:filePath>", b"&#xA;", b"%!PS-Adobe-3.0 EPSF-3.0\n",
    b"\xc5\xd0\xd3\xc6", b"%PDF-1.7\n", b"stream\n", b"endstream", b"<xmpG:mode>LAB</xmpG:mode>", b"<xmpG:mode>CMYK</xmpG:mode>",
]
NUMBERS = [b"0", b"-1", b"1", b"255", b"256", b"65535", b"65536", b"30000", b"2147483647", b"4294967296", b"1e308", b"-2147483648", b"nan"]
INTERESTING_BYTES = [0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0x11, 0x90, 0x98, 0xA1]
SANITIZER_REPORT = re.compile(rb"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|UndefinedBehaviorSanitizer|SUMMARY: \w+Sanitizer")
# A child that sets an address-space limit cannot map an ASan build's shadow memory: a limit of the
# build, not a fault of the input.
SANITIZER_STARTUP = re.compile(rb"ReserveShadowMemoryRange failed|failed to allocate 0x\w+ \(\d+\) bytes of SizeClassMap|Shadow memory range interleaves")


def mutate(data, rng, others):
    data = bytearray(data)
    for _ in range(rng.choice([1, 1, 2, 3, 5, 8])):
        kind = rng.randrange(9)
        position = rng.randrange(len(data) + 1)
        if kind == 0 and data:  # flip bits
            index = min(position, len(data) - 1)
            data[index] ^= 1 << rng.randrange(8)
        elif kind == 1 and data:  # an interesting byte
            index = min(position, len(data) - 1)
            data[index] = rng.choice(INTERESTING_BYTES)
        elif kind == 2:  # a token
            data[position:position] = rng.choice(TOKENS)
        elif kind == 3:  # a number in text becomes another
            numbers = [match for match in re.finditer(rb"-?\d+(\.\d+)?", bytes(data[:1 << 20]))]
            if numbers:
                match = rng.choice(numbers)
                data[match.start():match.end()] = rng.choice(NUMBERS)
        elif kind == 4 and data:  # delete a chunk
            data[position:position + rng.randrange(1, 256)] = b""
        elif kind == 5 and data:  # repeat a chunk
            chunk = bytes(data[position:position + rng.randrange(1, 512)])
            data[position:position] = chunk * rng.randrange(1, 8)
        elif kind == 6 and data:  # cut the end
            del data[max(1, position):]
        elif kind == 7 and others:  # splice in part of another document
            other = rng.choice(others)
            start = rng.randrange(max(1, len(other)))
            data[position:position] = other[start:start + rng.randrange(1, 4096)]
        elif kind == 8 and len(data) >= 4:  # a 16- or 32-bit field set to an extreme
            index = min(position, len(data) - 4)
            data[index:index + rng.choice([2, 4])] = rng.choice([b"\xff\xff", b"\x7f\xff\xff\xff", b"\x00\x00", b"\x80\x00\x00\x00"])
    return bytes(data)


def snapshot(root, skip):
    """What is under root (links not followed), except the subtrees in skip."""
    entries = {}
    for folder, folders, files in os.walk(root):
        folders[:] = [name for name in folders if os.path.join(folder, name) not in skip]
        for name in folders + files:
            path = os.path.join(folder, name)
            if path in skip:
                continue
            info = os.lstat(path)
            target = os.readlink(path) if stat.S_ISLNK(info.st_mode) else None
            # A folder's own times change with what is made and removed in it; its entries tell.
            folder_entry = stat.S_ISDIR(info.st_mode)
            size = info.st_size if stat.S_ISREG(info.st_mode) else 0
            entries[path] = (stat.S_IFMT(info.st_mode), size, 0 if folder_entry else info.st_mtime_ns,
                             stat.S_IMODE(info.st_mode), target, info.st_ino)
    return entries


def differences(before, after, root):
    lines = []
    for path in sorted(set(before) | set(after)):
        shown = os.path.relpath(path, root)
        if path not in after:
            lines.append("removed " + shown)
        elif path not in before:
            lines.append("created " + shown)
        elif before[path] != after[path]:
            lines.append("changed " + shown)
    return lines


def run(command, environment, cwd, budget_seconds, grace, address_limit, file_limit=None, before_exec=None):
    """Runs command in its own process group; returns (status, seconds, peak MB, stderr, leftovers).
    before_exec runs in the child with its process id, which the command keeps across exec."""
    def limits():
        if address_limit:
            resource.setrlimit(resource.RLIMIT_AS, (address_limit, address_limit))
        if file_limit:
            # A write past the limit fails with EFBIG, as one on a full disk fails with ENOSPC.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_limit, file_limit))
        if before_exec:
            before_exec(os.getpid())

    with tempfile.TemporaryFile() as errors:
        start = time.monotonic()
        process = subprocess.Popen(command, cwd=cwd, env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=errors, start_new_session=True, preexec_fn=limits)
        killed = False
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            if not killed and time.monotonic() - start > budget_seconds + grace:
                os.killpg(process.pid, signal.SIGKILL)
                killed = True
            time.sleep(0.01)
        seconds = time.monotonic() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        # Anything of the group still running a second later (a renderer the command did not stop) is
        # left behind; an engine the command has its answer from may still be ending as the command does.
        leftovers = False
        try:
            ending = time.monotonic() + 1.0
            while True:
                os.killpg(process.pid, 0)
                if time.monotonic() > ending:
                    leftovers = True
                    os.killpg(process.pid, signal.SIGKILL)
                    break
                time.sleep(0.01)
        except ProcessLookupError:
            pass
        errors.seek(0)
        text = errors.read()
    return process.returncode, seconds, usage.ru_maxrss / 1024.0, text, leftovers


class Fuzzer:
    def __init__(self, options):
        self.options = options
        self.rng = random.Random(options.seed)
        self.seeds = []  # (name, bytes, sidecar bytes or None)
        sidecars = {}
        paths = []
        for folder in options.seeds:
            for name in sorted(os.listdir(folder)):
                path = os.path.join(folder, name)
                if not os.path.isfile(path):
                    continue
                if name.startswith("._"):
                    sidecars[name[2:]] = open(path, "rb").read()
                else:
                    paths.append(path)
        for path in paths:
            name = os.path.basename(path)
            self.seeds.append((name, open(path, "rb").read(), sidecars.get(name)))
        self.contents = [data for _, data, _ in self.seeds]
        self.passed = 0
        self.failed = 0
        self.findings = []
        self.slow_under_sanitizers = 0
        self.sanitizer_startup = 0
        os.makedirs(options.findings, exist_ok=True)

    def environment(self, root):
        environment = {
            "PATH": "/usr/bin:/bin",
            "HOME": os.path.join(root, "home"),
            "TMPDIR": os.path.join(root, "tmp"),
            "XDG_CACHE_HOME": os.path.join(root, "cache"),
            "LC_ALL": "C.UTF-8",
            # Leaks are not looked for: the libraries the pipeline loads keep their caches to the end.
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0:exitcode=86:hard_rss_limit_mb=4096:"
                            "allocator_may_return_null=1:quarantine_size_mb=64:detect_stack_use_after_return=0",
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1:exitcode=87",
        }
        return environment

    def prepare(self, root, name, data, sidecar, surroundings):
        for folder in ("input", "out", "home", "tmp", "cache", "victims"):
            os.makedirs(os.path.join(root, folder))
        document = os.path.join(root, "input", name)
        victims = os.path.join(root, "victims")
        for index in range(3):
            with open(os.path.join(victims, "victim%d" % index), "wb") as out:
                out.write(b"not yours %d\n" % index)
        settings = os.path.join(root, "home", SETTINGS)
        if "settings-bomb" in surroundings:
            os.makedirs(os.path.dirname(settings))
            with open(settings, "wb") as out:
                out.write(settings_bomb())
        elif "fifo-settings" in surroundings:
            os.makedirs(os.path.dirname(settings))
            os.mkfifo(settings)
        if "folder-link-in-tree" in surroundings:
            os.symlink("/", os.path.join(root, "input", "whole-system"))
        if "fifo-document" in surroundings:
            os.mkfifo(document)
        else:
            with open(document, "wb") as out:
                out.write(data)
        if "fifo-sidecar" in surroundings:
            os.mkfifo(os.path.join(root, "input", "._" + name))
        elif "fifo-macosx-sidecar" in surroundings:
            os.makedirs(os.path.join(root, "input", "__MACOSX"))
            os.mkfifo(os.path.join(root, "input", "__MACOSX", "._" + name))
        elif sidecar is not None:
            with open(os.path.join(root, "input", "._" + name), "wb") as out:
                out.write(sidecar)
        self.prepare_output(root, name, surroundings)
        return document

    def check(self, command_name, root, document, name, surroundings):
        """One run of one command; returns a list of what went wrong."""
        options = self.options
        out = os.path.join(root, "out")
        if command_name == "preview":
            # The preview folder is the command's to write, links waiting in it excepted (their targets are victims).
            allowed = {os.path.join(out, name + ".qlpreview")}
        elif command_name == "preview-single":
            allowed = {os.path.join(out, name + ".html")}
        elif command_name == "thumbnail":
            allowed = set() if "folder-as-thumbnail" in surroundings else {os.path.join(out, "thumb.png")}
        else:
            allowed = set()
        # Library caches (fontconfig's) are not the command's writing.
        allowed.add(os.path.join(root, "cache"))
        before = snapshot(root, allowed)
        out_before = set(os.listdir(out))
        arguments = COMMANDS[command_name](document, out)
        file_limit = FULL_DISK_BYTES if "full-disk" in surroundings else None
        before_exec = None
        if "links-at-temporary-names" in surroundings:
            def before_exec(pid):
                for index, link in enumerate([name + ".html.part-%d" % pid, "thumb.png.part-%d" % pid, "." + name + ".html.%d" % pid]):
                    os.symlink(os.path.join(root, "victims", "victim%d" % (index % 3)), os.path.join(out, link))
        status, seconds, megabytes, errors, leftovers = run([options.vistrel] + arguments, self.environment(root), root,
                                                            options.budget_seconds, options.grace, None, file_limit, before_exec)
        problems = self.outputs_whole_or_absent(command_name, out, name, status, out_before)
        killed = seconds > options.budget_seconds + options.grace
        if b"rss limit exhausted" in errors:
            # ASan's own guard for the machine: an overrun, judged below like any other.
            megabytes = max(megabytes, options.budget_mb + 1)
        elif SANITIZER_STARTUP.search(errors):
            self.sanitizer_startup += 1
        elif SANITIZER_REPORT.search(errors) or status in (86, 87):
            problems.append("crash: sanitizer report")
        elif status < 0 and not killed:
            problems.append("crash: signal %d" % -status)
        if leftovers:
            problems.append("files: left a process running")
        after = snapshot(root, allowed)
        after = {path: entry for path, entry in after.items() if path in before or not self.planted(path)}
        problems += ["files: " + line for line in differences(before, after, root)]
        judged_again = (seconds > options.budget_seconds or megabytes > options.budget_mb) and bool(options.reference)
        if judged_again:
            # Judged again without the sanitizers' cost, in surroundings laid out afresh.
            self.slow_under_sanitizers += 1
            shutil.rmtree(out)
            os.makedirs(out)
            self.prepare_output(root, name, surroundings)
            before = snapshot(root, allowed)
            _, seconds, megabytes, _, leftovers = run([options.reference] + arguments, self.environment(root), root,
                                                      options.budget_seconds, options.grace, 8 << 30, file_limit, before_exec)
            if leftovers:
                problems.append("files: left a process running (release build)")
            after = {path: entry for path, entry in snapshot(root, allowed).items() if path in before or not self.planted(path)}
            problems += ["files: " + line + " (release build)" for line in differences(before, after, root)]
        build = " on the release build" if judged_again else ""
        if seconds > options.budget_seconds:
            problems.append("time: %.1f s%s (budget %g s)" % (seconds, build, options.budget_seconds))
        if megabytes > options.budget_mb:
            problems.append("memory: %.0f MB peak%s (budget %g MB)" % (megabytes, build, options.budget_mb))
        return problems, status, seconds, megabytes, errors

    @staticmethod
    def planted(path):
        """A link the surroundings laid during the run (the command itself never makes a link)."""
        return os.path.islink(path) and "/victims/" in os.readlink(path)

    def outputs_whole_or_absent(self, command_name, out, name, status, out_before):
        """A command that succeeded wrote its output whole; one that failed left nothing of it. Neither
        leaves a temporary file behind (links planted before the run are the surroundings')."""
        problems = []
        made = sorted(entry for entry in set(os.listdir(out)) - out_before if not self.planted(os.path.join(out, entry)))
        if command_name not in OUTPUTS:
            return ["files: created OUT/" + entry for entry in made]
        target, inside, ending = OUTPUTS[command_name](name)
        for entry in made:
            if entry != target:
                problems.append("files: left OUT/" + entry)
        path = os.path.join(out, target, inside) if inside else os.path.join(out, target)
        if status == 0:
            try:
                with open(path, "rb") as written:
                    written.seek(max(0, os.fstat(written.fileno()).st_size - len(ending)))
                    if written.read() != ending:
                        problems.append("files: succeeded, but OUT/%s is not whole" % os.path.relpath(path, out))
            except OSError as error:
                problems.append("files: succeeded, but OUT/%s cannot be read (%s)" % (os.path.relpath(path, out), error.strerror))
        elif target in made:
            problems.append("files: failed, but left OUT/" + target)
        return problems

    def prepare_output(self, root, name, surroundings):
        victims = os.path.join(root, "victims")
        if "links-in-preview" in surroundings:
            folder = os.path.join(root, "out", name + ".qlpreview")
            os.makedirs(folder)
            for index, link in enumerate(["Preview.html", "Icon.tiff", "Icon.tiff.png", "Preview.tiff"]):
                os.symlink(os.path.join(victims, "victim%d" % (index % 3)), os.path.join(folder, link))
        if "folder-as-thumbnail" in surroundings:
            os.makedirs(os.path.join(root, "out", "thumb.png"))

    def record(self, round_number, command_name, name, data, sidecar, surroundings, problems, status, seconds, megabytes, errors):
        folder = os.path.join(self.options.findings, "round%05d-%s" % (round_number, command_name))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        if sidecar is not None:
            with open(os.path.join(folder, "._" + name), "wb") as out:
                out.write(sidecar)
        with open(os.path.join(folder, "finding.txt"), "w") as out:
            out.write("command: vistrel %s\n" % " ".join(COMMANDS[command_name]("DOC", "OUT")))
            out.write("document: %s (%d bytes)\n" % (name, len(data)))
            out.write("surroundings: %s\n" % (", ".join(surroundings) or "none"))
            out.write("status %d, %.2f s, %.0f MB\n" % (status, seconds, megabytes))
            out.write("".join(problem + "\n" for problem in problems))
            out.write("--- stderr (last 6000 bytes)\n")
            out.write(errors[-6000:].decode("utf-8", "replace"))
        self.findings.append((folder, problems))

    def round(self, round_number, deadline):
        name, data, sidecar = self.rng.choice(self.seeds)
        if self.rng.random() < 0.9:
            data = mutate(data, self.rng, self.contents)
        if sidecar is not None and self.rng.random() < 0.5:
            sidecar = mutate(sidecar, self.rng, [])
        surroundings = []
        if self.rng.random() < self.options.surroundings:
            surroundings.append(self.rng.choice(self.options.surrounding_kinds))
        commands = list(COMMANDS)
        self.rng.shuffle(commands)
        for command_name in commands:
            if time.monotonic() > deadline and round_number > 0:
                return False
            root = tempfile.mkdtemp(prefix="vistrel-pipeline-", dir=self.options.work)
            try:
                document = self.prepare(root, name, data, sidecar, surroundings)
                problems, status, seconds, megabytes, errors = self.check(command_name, root, document, name, surroundings)
            finally:
                shutil.rmtree(root, ignore_errors=True)
            if problems:
                self.failed += 1
                self.record(round_number, command_name, name, data, sidecar, surroundings, problems, status, seconds, megabytes, errors)
                print("pipeline-fuzz: round %d %s %s%s: %s" % (round_number, command_name, name,
                      " [" + ", ".join(surroundings) + "]" if surroundings else "", "; ".join(problems)), flush=True)
            else:
                self.passed += 1
        return True


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--vistrel", required=True, help="the vistrel command to fuzz (an ASan+UBSan build)")
    parser.add_argument("--reference", help="a release build of vistrel that judges runs over the budget")
    parser.add_argument("--seeds", action="append", required=True, help="a folder of seed documents (._NAME: NAME's sidecar)")
    parser.add_argument("--seconds", type=float, default=60, help="how long to fuzz")
    parser.add_argument("--seed", type=int, default=None, help="random seed (default: a new one, printed)")
    parser.add_argument("--budget-seconds", type=float, default=20.0)
    parser.add_argument("--budget-mb", type=float, default=512.0)
    parser.add_argument("--grace", type=float, default=5.0, help="seconds past the budget before a run is killed")
    parser.add_argument("--surroundings", type=float, default=0.15, help="share of rounds with hostile surroundings")
    parser.add_argument("--surrounding-kind", action="append", dest="surrounding_kinds", choices=SURROUNDINGS,
                        help="only these hostile surroundings (default: all)")
    parser.add_argument("--findings", required=True)
    parser.add_argument("--work", default=None, help="folder for the runs' folders (default: TMPDIR)")
    options = parser.parse_args()
    options.surrounding_kinds = options.surrounding_kinds or SURROUNDINGS
    # The runs start in folders of their own.
    options.vistrel = os.path.abspath(options.vistrel)
    options.reference = options.reference and os.path.abspath(options.reference)
    options.work = options.work and os.path.abspath(options.work)
    if options.seed is None:
        options.seed = random.SystemRandom().randrange(1 << 31)
    fuzzer = Fuzzer(options)
    print("pipeline-fuzz: %d seed documents, random seed %d, %g s, budget %g s and %g MB per run" % (
        len(fuzzer.seeds), options.seed, options.seconds, options.budget_seconds, options.budget_mb), flush=True)
    start = time.monotonic()
    deadline = start + options.seconds
    round_number = 0
    while fuzzer.round(round_number, deadline) and time.monotonic() < deadline:
        round_number += 1
    print("pipeline-fuzz: %d rounds in %.0f s; %d runs over the budget under the sanitizers were judged on the release build;"
          " %d runs where a child could not start under the sanitizers" % (
              round_number + 1, time.monotonic() - start, fuzzer.slow_under_sanitizers, fuzzer.sanitizer_startup))
    if fuzzer.findings:
        print("pipeline-fuzz: findings kept in %s" % options.findings)
    print("pipeline-fuzz: %d passed, %d failed" % (fuzzer.passed, fuzzer.failed))
    return 1 if fuzzer.failed else 0


if __name__ == "__main__":
    sys.exit(main())
