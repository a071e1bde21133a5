#!/usr/bin/env python3
"""LibreOffice Base over the Quillmoss Tables driver: a headless office with a
private profile opens a database document whose data source is
sdbc:odbc:<DSN>, lists the tables and their columns, runs a SELECT with a
WHERE and a join, a row set over a table with a filter (as Base's table view
does), a prepared statement, the key and row identifier calls Base makes
before it edits a table, and a row edited and one added through a row set.

Usage: libreoffice_test.py DRIVER.so FIXTURES WORKDIR
Exits 77 (skipped) when soffice or Python's uno module is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

import driver_test_support

try:
    import uno
except ImportError:
    print("SKIP: Python's uno module is missing (python3-uno)")
    sys.exit(77)
soffice = shutil.which("soffice") or shutil.which("libreoffice")
if not soffice:
    print("SKIP: soffice is missing (libreoffice-base)")
    sys.exit(77)

work, data, environment = driver_test_support.prepare(
    sys.argv, "container-tables",
    ("calls.dbf", "calls.CDX", "calls.FPT", "contacts.dbf", "contacts.CDX", "contacts.FPT"))
env = dict(os.environ, SAL_USE_VCLPLUGIN="svp", **environment)

pipe = "quillmoss_lo_%d" % os.getpid()
office = subprocess.Popen(
    [soffice, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault", "--nolockcheck",
     "-env:UserInstallation=file://" + os.path.join(work, "profile"), "--accept=pipe,name=%s;urp;" % pipe],
    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def stop_office():
    if office.poll() is None:
        try:
            os.killpg(office.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        office.wait()


def out_of_time(*_):
    print("FAIL: LibreOffice did not finish within 90 seconds")
    stop_office()
    os._exit(1)


signal.signal(signal.SIGALRM, out_of_time)
signal.alarm(90)

checks = driver_test_support.Checks()
check = checks.check


def rows(result, columns):
    out = []
    while result.next():
        out.append(tuple(result.getString(i) for i in range(1, columns + 1)))
    return out


try:
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    while True:
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:
            if office.poll() is not None:
                raise RuntimeError("soffice stopped at start with status %d" % office.returncode)
            time.sleep(0.2)
    smgr = ctx.ServiceManager
    databases = smgr.createInstanceWithContext("com.sun.star.sdb.DatabaseContext", ctx)
    # A database document over the DSN, saved and opened again as Base does.
    source = databases.createInstance()
    source.URL = "sdbc:odbc:QuillmossTables"
    document = uno.systemPathToFileUrl(os.path.join(work, "quillmoss.odb"))
    source.DatabaseDocument.storeAsURL(document, ())
    source = databases.getByName(document)
    check("data source", source.URL, "sdbc:odbc:QuillmossTables")
    con = source.getConnection("", "")

    tables = con.getTables()
    check("tables", sorted(tables.getElementNames()), ["calls", "contacts"])
    columns = tables.getByName("calls").getColumns()
    check("columns", [(n, columns.getByName(n).TypeName) for n in columns.getElementNames()],
          [("CALL_ID", "INTEGER"), ("CONTACT_ID", "INTEGER"), ("CALL_DATE", "TIMESTAMP"), ("CALL_TIME", "TIMESTAMP"),
           ("SUBJECT", "VARCHAR"), ("NOTES", "LONGVARCHAR")])
    md = con.getMetaData()
    check("column catalogue", [r[3] for r in rows(md.getColumns(None, "%", "contacts", "%LAST%"), 18)],
          ["LAST_NAME", "LAST_MEETI"])
    check("primary key", rows(md.getPrimaryKeys(None, "", "calls"), 4), [("", "", "calls", "CALL_ID")])
    check("best row identifier", [r[1] for r in rows(md.getBestRowIdentifier(None, "", "calls", 2, False), 2)],
          ["CALL_ID"])
    check("all table types", [r[2] for r in rows(md.getTables(None, "%", "%", ("%",)), 3)], ["calls", "contacts"])

    result = con.createStatement().executeQuery(
        "SELECT c.LAST_NAME, k.CALL_ID, k.SUBJECT, k.CALL_DATE FROM contacts c JOIN calls k ON k.CONTACT_ID = c.CONTACT_ID "
        "WHERE c.CITY <> 'London' AND k.CALL_ID IN (1, 7, 8, 12, 15, 16) ORDER BY k.CALL_ID")
    got = []
    while result.next():
        d = result.getTimestamp(4)
        got.append((result.getString(1), result.getInt(2), result.getString(3),
                    (d.Year, d.Month, d.Day, d.Hours, d.Minutes, d.Seconds)))
    check("join", got, [
        ("Davolio", 1, "Buy flavored coffees.", (1994, 11, 21, 13, 35, 39)),
        ("Leverling", 7, "Pricing for proposed suite.", (1994, 12, 13, 12, 45, 0)),
        ("Leverling", 8, "Pricing for proposed suite.", (1995, 1, 10, 10, 47, 0)),
        ("Fuller", 12, "Funky Coffees.", (1994, 12, 1, 12, 0, 0)),
        ("Peacock", 15, "Usual order.", (1994, 12, 13, 9, 0, 0)),
    ])

    # A table opened in Base: a row set over it, filtered and sorted.
    rowset = smgr.createInstanceWithContext("com.sun.star.sdb.RowSet", ctx)
    rowset.ActiveConnection = con
    rowset.CommandType = 0  # a table
    rowset.Command = "contacts"
    rowset.Filter = "\"CITY\" = 'Seattle' OR \"CONTACT_ID\" = 4"
    rowset.ApplyFilter = True
    rowset.Order = "\"LAST_NAME\" DESC"
    rowset.execute()
    got = []
    fields = rowset.getColumns()
    while rowset.next():
        born = fields.getByName("BIRTHDATE").getDate()
        got.append((fields.getByName("CONTACT_ID").getInt(), fields.getByName("LAST_NAME").getString(),
                    (born.Year, born.Month, born.Day), fields.getByName("NOTES").getString()[:28]))
    check("table row set", got, [(4, "Peacock", (1960, 7, 7), ""),
                                 (1, "Davolio", (1963, 4, 8), "Education includes a B.A. in")])

    prepared = con.prepareStatement("SELECT COUNT(*), MAX(CALL_ID) FROM calls WHERE SUBJECT LIKE ? AND CONTACT_ID = ?")
    prepared.setString(1, "Buy%")
    prepared.setInt(2, 1)
    result = prepared.executeQuery()
    result.next()
    check("prepared", (result.getInt(1), result.getInt(2)), (5, 5))

    # Rows edited and added in Base's table view: by the primary key.
    edit = smgr.createInstanceWithContext("com.sun.star.sdb.RowSet", ctx)
    edit.ActiveConnection = con
    edit.CommandType = 0
    edit.Command = "calls"
    edit.Order = "\"CALL_ID\""
    edit.execute()
    edit.next()
    edit.updateString(5, "Edited in Base")
    edit.updateRow()
    edit.moveToInsertRow()
    edit.updateInt(1, 17)
    edit.updateInt(2, 5)
    edit.updateString(5, "Added in Base")
    edit.insertRow()
    check("edited rows", rows(con.createStatement().executeQuery(
        "SELECT CALL_ID, SUBJECT FROM calls WHERE CALL_ID IN (1, 2, 17) ORDER BY CALL_ID"), 2),
          [("1", "Edited in Base"), ("2", "Buy espresso beans."), ("17", "Added in Base")])
    con.close()
    source.DatabaseDocument.close(True)
    try:
        smgr.createInstanceWithContext("com.sun.star.frame.Desktop", ctx).terminate()
    except Exception:
        pass  # the bridge goes away with the office
    try:
        office.wait(15)
    except subprocess.TimeoutExpired:
        pass
except Exception as e:
    checks.fail("%s: %s" % (type(e).__name__, getattr(e, "Message", e)))
finally:
    signal.alarm(0)
    stop_office()

checks.finish()
