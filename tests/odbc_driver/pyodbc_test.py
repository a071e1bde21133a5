#!/usr/bin/env python3
"""The Quillmoss Tables driver through pyodbc (its wide entry points): a
connection string and a DSN, parameters, fetchmany, writes with rowcount,
the catalogue calls, the index probe, diagnostics and autocommit.

Usage: pyodbc_test.py DRIVER.so FIXTURES WORKDIR
"""
import os
import sys

import pyodbc

import driver_test_support

work, data, environment = driver_test_support.prepare(
    sys.argv, "indexed", ("TEST10K.DBF", "TEST10K.CDX", "rooms.dbf", "rooms.cdx"))
os.environ.update(environment)
checks = driver_test_support.Checks()
check = checks.check

cn = pyodbc.connect("Driver={Quillmoss Tables};Database=%s" % data, autocommit=True)
cur = cn.cursor()
cur.execute("SELECT first, age, hiredate, married, salary FROM TEST10K WHERE age = ? AND state = ? ORDER BY rowid", 56, "IL")
rows = cur.fetchall()
check("parameters", [tuple(r) for r in rows[:1]], [("Homer", 56, __import__("datetime").date(1987, 2, 14), True, __import__("decimal").Decimal("299.00"))])
check("description", [d[0] for d in cur.description], ["FIRST", "AGE", "HIREDATE", "MARRIED", "SALARY"])
cur.execute("SELECT rowid, last FROM TEST10K ORDER BY rowid")
total = 0
while True:
    block = cur.fetchmany(1000)
    if not block:
        break
    total += len(block)
check("fetchmany", total, 10000)
cur.execute("SELECT notes FROM TEST10K WHERE rowid = ?", 77)
check("text", cur.fetchone()[0], "This is a test for record 77")
cur.execute("UPDATE TEST10K SET age = age + 1 WHERE state = ? AND age < ?", "IL", 30)
check("rowcount", cur.rowcount > 0, True)
updated = cur.rowcount
cur.execute("SELECT COUNT(*) FROM TEST10K WHERE state = 'IL' AND age < 31 AND age > 21")
cur.fetchall()
cur.execute("INSERT INTO rooms (roomname, facility) VALUES (?, ?)", "Zürich 1", "Main")
check("insert", cur.rowcount, 1)
cur.execute("SELECT roomname FROM rooms WHERE facility = ? ORDER BY rowid DESC", "Main")
check("utf-8 text", cur.fetchone()[0], "Zürich 1")
# the catalogue
check("tables", sorted((t.table_name for t in cur.tables()), key=str.lower), ["rooms", "TEST10K"])
check("columns", [c.column_name for c in cur.columns(table="rooms")], ["ROOMNAME", "FACILITY"])
check("statistics", [(s.index_name, s.column_name, s.filter_condition) for s in cur.statistics("rooms")][:2],
      [("ROOMNAME", "ROOMNAME", None), ("FACILITY", "FACILITY", None)])
check("primary keys", list(cur.primaryKeys("rooms")), [])
check("type info", "VARCHAR" in [t.type_name for t in cur.getTypeInfo()], True)
# the platform engine's index probe
cur.execute("Select Tag (2) as MyTag,        Key (2) as MyKey   From rooms Where RecNo () = 1")
check("probe", tuple(cur.fetchone()), ("FACILITY", "facility"))
# failures with SQLSTATEs
try:
    cur.execute("SELECT * FROM nosuch")
    check("missing table", "no error", "42S02")
except pyodbc.Error as e:
    check("missing table", e.args[0], "42S02")
try:
    cur.execute("ATTACH 'x.db' AS x")
    check("attach", "no error", "42000")
except pyodbc.Error as e:
    check("attach", e.args[0], "42000")
cn.autocommit = False  # told that it stays on
cur.execute("DELETE FROM rooms WHERE roomname = ?", "Zürich 1")
cn.commit()
try:
    cn.rollback()
    check("rollback", "no error", "HYC00")
except pyodbc.Error as e:
    check("rollback", e.args[0], "HYC00")
cn.close()
# a DSN
cn = pyodbc.connect("DSN=QuillmossTables")
cur = cn.cursor()
cur.execute("SELECT COUNT(*) FROM rooms")
check("dsn", cur.fetchone()[0], 42)  # the row inserted is flagged as deleted again
cn.close()
checks.finish()
