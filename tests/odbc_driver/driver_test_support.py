"""What the driver's script tests share: a work directory holding copies of
fixture tables and a driver list of its own (the machine's is never read or
changed), and the checks they count.
"""
import os
import shutil
import sys


def prepare(argv, fixture_dir, names):
    """Reads DRIVER.so FIXTURES WORKDIR from argv, empties WORKDIR and copies
    `names` from FIXTURES/xbase/`fixture_dir` into WORKDIR/data (writable).
    The DSN QuillmossTables names that directory. Returns (work, data, the
    environment variables that point the driver manager at these lists)."""
    driver, fixtures, work = (os.path.abspath(a) for a in argv[1:4])
    shutil.rmtree(work, ignore_errors=True)
    data = os.path.join(work, "data")
    os.makedirs(data)
    for n in names:
        shutil.copy(os.path.join(fixtures, "xbase", fixture_dir, n), data)
        os.chmod(os.path.join(data, n), 0o644)
    with open(os.path.join(work, "odbcinst.ini"), "w") as f:
        f.write("[Quillmoss Tables]\nDriver=%s\n" % driver)
    with open(os.path.join(work, "odbc.ini"), "w") as f:
        f.write("[QuillmossTables]\nDriver=Quillmoss Tables\nDatabase=%s\n" % data)
    return work, data, {"ODBCSYSINI": work, "ODBCINI": os.path.join(work, "odbc.ini")}


class Checks:
    """Counts checks; each failed one is printed as it happens."""

    def __init__(self):
        self.passed = self.failed = 0

    def check(self, what, got, want):
        if got == want:
            self.passed += 1
        else:
            self.failed += 1
            print("FAIL %s: got %r, want %r" % (what, got, want))

    def fail(self, message):
        self.failed += 1
        print("FAIL: %s" % message)

    def finish(self):
        """Prints the counts and ends the script: 1 when a check failed."""
        print("%d passed, %d failed" % (self.passed, self.failed))
        sys.exit(1 if self.failed else 0)
