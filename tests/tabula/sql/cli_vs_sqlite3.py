#!/usr/bin/env python3
"""Statements run by `quillmoss-cli sql` over native tables and by the sqlite3
shell over the same rows loaded into a native SQLite database: the outputs
must be equal.

The native database is loaded from `quillmoss-cli table dump` (the table
engine's own reading, not the SQL engine's), with the values as the SQL
engine documents them: text without trailing blanks, numbers without
decimals as integers, dates as YYYY-MM-DD, logicals as 1/0, blanks as NULL.

Usage: cli_vs_sqlite3.py CLI FIXTURES WORKDIR
"""
import os
import shutil
import sqlite3
import subprocess
import sys

cli, fixtures, work = (os.path.abspath(a) for a in sys.argv[1:4])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
for sub, names in (("indexed", ["TEST10K.DBF", "TEST10K.CDX", "rooms.dbf", "rooms.cdx"]),
                   ("memo", ["collection_30.dbf", "collection_30.fpt"])):
    for n in names:
        shutil.copy(os.path.join(fixtures, "xbase", sub, n), work)
        os.chmod(os.path.join(work, n), 0o644)


def run(args):
    p = subprocess.run(args, cwd=work, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(args), p.stderr))
    return p.stdout


# A second table for joins, written by the engine itself as a new .dbf.
run([cli, "sql", "SELECT state, COUNT(*) AS people, MIN(hiredate) AS first FROM TEST10K "
     "WHERE state < 'N' GROUP BY state", "--to", "states.dbf", "--type", "dbf"])

# Words in another code page than UTF-8, with tags (one DESCENDING) that
# serve the ORDER BY of their keys.
with open(os.path.join(work, "words.prg"), "w", encoding="utf-8") as f:
    f.write("""SET SAFETY OFF
CREATE TABLE words (word C(10), n N(4), d D)
cnt = ALINES(a, "K,Kö,K€,Ka,K a,é,É,e,Zürich,Ärger,Äa,Öl,Kz,K,kö,Ké,Kä,Kâ,Œuvre,~x, lead,K‰,Ka b", 4, ",")
FOR i = 1 TO m.cnt
  IF m.i % 5 = 0
    INSERT INTO words (word) VALUES (a[m.i])
  ELSE
    INSERT INTO words VALUES (a[m.i], m.i % 7 - 3, IIF(m.i % 4 = 0, {}, DATE(2020, 1 + m.i % 12, 1 + m.i % 27)))
  ENDIF
ENDFOR
FOR i = 1 TO 300
  INSERT INTO words VALUES ("zz" + TRANSFORM(m.i), 500 + m.i, DATE(2030, 1, 1 + m.i % 28))
ENDFOR
INDEX ON word TAG word
INDEX ON n TAG n DESCENDING
INDEX ON d TAG d
* Keys with a byte below a blank or an inner blank, which the tag (keys
* padded with blanks) orders otherwise than SQLite.
CREATE TABLE marks (word C(10))
cnt = ALINES(a, "K,K a,Ka,K!,J,,K~,Kz,L", 0, ",")
FOR i = 1 TO m.cnt
  INSERT INTO marks VALUES (a[m.i])
ENDFOR
INSERT INTO marks VALUES ("K" + CHR(1))
INSERT INTO marks VALUES ("K " + CHR(1))
INSERT INTO marks VALUES ("K" + CHR(2))
FOR i = 1 TO 300
  INSERT INTO marks VALUES ("zz" + TRANSFORM(m.i))
ENDFOR
INDEX ON word TAG word
USE
""")
run([cli, "lang", "run", "words.prg"])


def unescape(s):
    out, i = [], 0
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            c = s[i + 1]
            if c == "x":
                out.append(chr(int(s[i + 2:i + 4], 16)))
                i += 4
                continue
            out.append({"n": "\n", "r": "\r", "t": "\t", "\\": "\\"}[c])
            i += 2
            continue
        out.append(s[i])
        i += 1
    return "".join(out)


def load(db, file, table):
    info = run([cli, "table", "info", file]).splitlines()
    start = info.index(next(l for l in info if l.startswith("Fields:"))) + 2
    fields = []
    for line in info[start:]:
        parts = line.split()
        if not line.startswith("  ") or len(parts) < 5:
            break
        fields.append((parts[0], parts[1], int(parts[3])))
    decl = []
    for name, ftype, dec in fields:
        if ftype in "CVMDT":
            decl.append('"%s" TEXT' % name)
        elif ftype in "NF":
            decl.append('"%s" %s' % (name, "REAL" if dec > 0 else "INTEGER"))
        elif ftype in "IL":
            decl.append('"%s" INTEGER' % name)
        else:
            decl.append('"%s" REAL' % name)
    db.execute('CREATE TABLE "%s" (%s)' % (table, ", ".join(decl)))
    lines = run([cli, "table", "dump", file, "--deleted", "on"]).split("\n")[1:]
    for line in lines:
        if not line:
            continue
        cells = line.split("\t")
        rowid = int(cells[0])
        values = []
        for (name, ftype, dec), raw in zip(fields, cells[2:]):
            text = unescape(raw)
            if text == ".NULL.":
                values.append(None)
            elif ftype == "L":
                values.append({".T.": 1, ".F.": 0}.get(text))
            elif ftype in "NFIBY":
                values.append(None if text == "" else (float(text) if (dec > 0 or ftype in "BY") else int(text)))
            elif ftype in "DT":
                values.append(text or None)
            else:
                values.append(text)
        db.execute('INSERT INTO "%s" (rowid, %s) VALUES (?, %s)' % (
            table, ", ".join('"%s"' % f[0] for f in fields), ", ".join("?" * len(fields))), [rowid] + values)


native = os.path.join(work, "native.db")
db = sqlite3.connect(native)
load(db, "TEST10K.DBF", "TEST10K")
load(db, "rooms.dbf", "rooms")
load(db, "collection_30.dbf", "collection_30")
load(db, "states.dbf", "states")
load(db, "words.dbf", "words")
load(db, "marks.dbf", "marks")
db.commit()
db.close()

QUERIES = [
    # scans, filters, tags
    "SELECT COUNT(*), COUNT(married), SUM(age), AVG(salary), MIN(hiredate), MAX(hiredate) FROM TEST10K",
    "SELECT rowid, first, last, age FROM TEST10K WHERE age = 56 ORDER BY rowid",
    "SELECT rowid, first, salary FROM TEST10K WHERE salary BETWEEN 100 AND 120 ORDER BY salary, rowid",
    "SELECT rowid, state FROM TEST10K WHERE state IN ('IL', 'LA', 'XX') AND age > 90 ORDER BY rowid",
    "SELECT rowid, hiredate FROM TEST10K WHERE hiredate >= '1995-12-01' ORDER BY hiredate, rowid",
    "SELECT rowid, city FROM TEST10K WHERE city LIKE 'spring%' ORDER BY rowid LIMIT 20",
    "SELECT rowid, last FROM TEST10K WHERE last GLOB 'Mc*' ORDER BY last, rowid LIMIT 30",
    "SELECT rowid FROM TEST10K WHERE rowid BETWEEN 5000 AND 5010",
    # group by, having, order by with ties broken by a key
    "SELECT state, COUNT(*) AS n, ROUND(AVG(age), 3) FROM TEST10K GROUP BY state HAVING COUNT(*) > 150 ORDER BY n DESC, state",
    "SELECT married, COUNT(*), SUM(salary) FROM TEST10K GROUP BY married ORDER BY 1",
    "SELECT age, first FROM TEST10K ORDER BY age DESC, first, rowid LIMIT 25",
    "SELECT substr(hiredate, 1, 4) AS y, COUNT(*) FROM TEST10K GROUP BY y ORDER BY y",
    # joins of several kinds
    "SELECT t.state, s.people, COUNT(*) FROM TEST10K t JOIN states s ON s.state = t.state WHERE t.age < 23 GROUP BY 1, 2 ORDER BY 1",
    "SELECT s.state, COUNT(t.rowid) FROM states s LEFT JOIN TEST10K t ON t.state = s.state AND t.age = 50 GROUP BY 1 ORDER BY 1",
    "SELECT a.rowid, b.rowid FROM TEST10K a JOIN TEST10K b ON a.last = b.last AND a.rowid < b.rowid WHERE a.age = 30 ORDER BY 1, 2 LIMIT 40",
    "SELECT r.roomname, r.facility FROM rooms r CROSS JOIN states s WHERE s.state = 'IL' ORDER BY 1, 2",
    # NULLs and blanks
    "SELECT COUNT(*), COUNT(acqvalue), SUM(acqvalue), COUNT(catdate), COUNT(webinclude) FROM collection_30",
    "SELECT rowid, accessno, acqvalue FROM collection_30 WHERE acqvalue IS NULL ORDER BY rowid",
    "SELECT rowid, catdate, conddate FROM collection_30 WHERE conddate > catdate ORDER BY rowid",
    "SELECT coalesce(acqvalue, -1), COUNT(*) FROM collection_30 GROUP BY 1 ORDER BY 1",
    # subqueries, union, window functions, common table expressions
    "SELECT first, last FROM TEST10K WHERE age = (SELECT MAX(age) FROM TEST10K) ORDER BY rowid LIMIT 10",
    "SELECT state FROM states WHERE EXISTS (SELECT 1 FROM TEST10K t WHERE t.state = states.state AND t.salary > 497) ORDER BY 1",
    "SELECT state FROM states UNION SELECT facility FROM rooms ORDER BY 1",
    "SELECT rowid, age, RANK() OVER (PARTITION BY state ORDER BY age DESC, rowid) FROM TEST10K WHERE state = 'IL' ORDER BY 3, rowid LIMIT 30",
    "SELECT state, SUM(salary) OVER (ORDER BY state ROWS BETWEEN 1 PRECEDING AND CURRENT ROW) FROM states s JOIN TEST10K t USING (state) WHERE t.rowid < 200 ORDER BY t.rowid",
    "WITH young AS (SELECT * FROM TEST10K WHERE age < 25) SELECT state, COUNT(*) FROM young GROUP BY state ORDER BY 2 DESC, 1 LIMIT 5",
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT i, (SELECT COUNT(*) FROM TEST10K WHERE age = i + 20) FROM n",
    # dates as text, LIKE, functions SQLite has
    "SELECT strftime('%m', hiredate) AS m, COUNT(*) FROM TEST10K WHERE hiredate LIKE '198%' GROUP BY m ORDER BY m",
    "SELECT upper(first), length(notes), trim(street) FROM TEST10K WHERE rowid IN (1, 77, 9999) ORDER BY rowid",
    "SELECT julianday('2000-01-01') - julianday(MAX(hiredate)) FROM TEST10K",
    # tags in the ORDER BY's order, ascending and descending, non-ASCII bounds
    "SELECT word FROM words ORDER BY word LIMIT 40",
    "SELECT word FROM words WHERE word >= 'K' AND word < 'Kö' ORDER BY word DESC",
    "SELECT word, n FROM words WHERE word > 'Ä' ORDER BY word",
    "SELECT n FROM words WHERE n BETWEEN -3 AND 2 ORDER BY n DESC",
    "SELECT d FROM words WHERE d < '2020-09-01' ORDER BY d",
    "SELECT word FROM words WHERE word GLOB 'K*' ORDER BY word DESC",
    "SELECT last FROM TEST10K WHERE last > 'W' ORDER BY last DESC LIMIT 12",
    # bounds and beginnings that end in a blank or hold a byte below a blank,
    # which the tag (keys padded with blanks) orders otherwise than SQLite
    "SELECT rowid, hex(word) FROM marks WHERE word >= 'K ' AND word < 'M' ORDER BY word DESC, rowid DESC",
    "SELECT rowid, hex(word) FROM marks WHERE word > 'K' || char(1) AND word < 'Kz' ORDER BY word DESC, rowid DESC",
    "SELECT rowid, hex(word) FROM marks WHERE word <= 'K' || char(1) ORDER BY word, rowid",
    "SELECT rowid, hex(word) FROM marks WHERE word < 'K' || char(2) ORDER BY word DESC, rowid DESC",
    "SELECT COUNT(*) FROM marks WHERE word BETWEEN ' ' AND 'K' || char(1)",
    "SELECT rowid, hex(word) FROM marks WHERE word GLOB 'K *' ORDER BY word, rowid",
    "SELECT rowid, hex(word) FROM marks WHERE word GLOB 'K *' ORDER BY word DESC, rowid DESC",
    "SELECT rowid, hex(word) FROM marks WHERE word = 'K' ORDER BY rowid",
]

passed = failed = 0
for q in QUERIES:
    ours = subprocess.run([cli, "sql", q, "--table-dir", work], capture_output=True, text=True)
    theirs = subprocess.run(["sqlite3", "-batch", "-header", "-separator", "\t", native, q],
                            capture_output=True, text=True)
    if ours.returncode == 0 and theirs.returncode == 0 and ours.stdout == theirs.stdout and ours.stdout.count("\n") > 1:
        passed += 1
    else:
        failed += 1
        print("MISMATCH: %s\n--- quillmoss-cli (%d) %s\n%s--- sqlite3 (%d) %s\n%s" % (
            q, ours.returncode, ours.stderr, ours.stdout[:2000], theirs.returncode, theirs.stderr, theirs.stdout[:2000]))
print("%d passed, %d failed" % (passed, failed))
sys.exit(1 if failed else 0)
