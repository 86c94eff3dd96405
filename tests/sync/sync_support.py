# SPDX-License-Identifier: MIT
"""What the sync tests share: a Radicale per test class, a temporary folder per test, running
varnolet-db, making and reading contact lists, cards."""
import json
import os
import re
import shutil
import sqlite3
import subprocess
import tempfile
import unittest
import uuid
from urllib.parse import quote

import vobject

from radicale_server import Radicale

VARNOLET_DB = os.environ.get("VARNOLET_DB", "varnolet-db")
# A Windows build's varnolet-db.exe runs under Wine, through the build's emulator.
EMULATOR = os.environ.get("VARNOLET_DB_EMULATOR", "")
UNDER_WINE = bool(EMULATOR)


def tool_command(*arguments):
    return ([EMULATOR] if EMULATOR else []) + [VARNOLET_DB, *arguments]
COLUMNS = ("Name", "Address", "Birthday", "Email", "JoiningDate", "Mobile", "Phone_Number",
           "Notes")


def row(name, email=None, mobile=None, phone=None, notes=None, address=None, birthday=None,
        joining=None):
    return (name, address, birthday, email, joining, mobile, phone, notes)


def card(uid, name, *lines, version="3.0"):
    body = "".join(line + "\r\n" for line in lines)
    return (f"BEGIN:VCARD\r\nVERSION:{version}\r\nUID:{uid}\r\nFN:{name}\r\nN:{name};;;;\r\n"
            f"{body}END:VCARD\r\n")


class SyncCase(unittest.TestCase):
    tls = False
    users = {"ann": "secret", "bob": "bobs-secret", "carol": "carols", "dave": "daves"}

    @classmethod
    def setUpClass(cls):
        cls.server = Radicale(cls.users, tls=cls.tls)
        cls.server.__enter__()
        cls.addClassCleanup(cls.server.stop)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="varnolet-sync-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.home = os.path.join(self.dir, "home")
        os.mkdir(self.home)
        self.password_file = os.path.join(self.dir, "password")
        with open(self.password_file, "w") as f:
            f.write("secret\n")
        self.list = self.new_list()
        self.book_name = "b" + uuid.uuid4().hex[:8]
        self.book = self.server.make_book(self.book_name, "Phone " + self.book_name)
        self.book_path = f"/ann/{self.book_name}/"

    def new_list(self):
        """Where the test's list goes."""
        return os.path.join(self.dir, "list.mdb")

    # -- running varnolet-db

    def run_tool(self, *arguments, env=None):
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                       "LANG": "C.UTF-8"}
        environment.update(env or {})
        return subprocess.run(tool_command(*arguments), capture_output=True, text=True,
                              env=environment, cwd=self.dir, timeout=300)

    def sync(self, *options, url=None, database=None, user="ann", env=None):
        arguments = ["sync"]
        if user:
            arguments += ["--user", user, "--password-file", self.password_file]
        arguments += [*options, database or self.list, url or self.book]
        return self.run_tool(*arguments, env=env)

    def assertSynced(self, result, uploaded=0, downloaded=0, here=0, there=0, conflicts=0,
                     status=0):
        self.assertEqual(result.returncode, status, result.stdout + result.stderr)
        counts = (f"{uploaded} uploaded, {downloaded} downloaded, {here} deleted here, "
                  f"{there} deleted there, {conflicts} conflict" + ("" if conflicts == 1 else "s"))
        self.assertIn(counts, result.stdout, result.stderr)
        return result

    # -- the list

    def make_list(self, rows, path=None):
        path = path or self.list
        result = self.run_tool("create", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        with sqlite3.connect(path) as db:
            db.executemany(f"INSERT INTO Table1 ({', '.join(COLUMNS)}) VALUES (?,?,?,?,?,?,?,?)",
                           rows)
        return path

    def contacts(self, path=None):
        with sqlite3.connect(path or self.list) as db:
            return [tuple(r) for r in db.execute(
                f"SELECT {', '.join(COLUMNS)} FROM Table1 ORDER BY rowid")]

    def execute(self, sql, parameters=(), path=None):
        with sqlite3.connect(path or self.list) as db:
            db.execute(sql, parameters)

    def query(self, sql, parameters=()):
        with sqlite3.connect(self.list) as db:
            return [tuple(r) for r in db.execute(sql, parameters)]

    def tables(self):
        return sorted(r[0] for r in self.query(
            "SELECT name FROM sqlite_schema WHERE type = 'table'"))

    def replace_list(self, rows):
        """A list of these contacts, with no sync state, in the place of the list."""
        self.make_list(rows, path=self.list + ".fresh")
        os.replace(self.list + ".fresh", self.list)

    def list_bytes(self):
        with open(self.list, "rb") as f:
            return f.read()

    # -- the book

    def cards(self, book=None, user="ann"):
        """The book's cards from Radicale's storage folder, read by python3-vobject."""
        return {name: vobject.readOne(text)
                for name, text in self.server.stored_cards(book or self.book_name, user).items()}

    def names_on_server(self, book=None):
        return sorted(c.fn.value for c in self.cards(book).values())

    def put_card(self, name, text, book=None):
        status, etag = self.server.put(f"/ann/{book or self.book_name}/{name}", text)
        self.assertIn(status, (201, 204), text)
        return etag

    def card_text(self, name, book=None):
        return self.server.stored_cards(book or self.book_name)[name]

    def card_named(self, fn):
        for name, c in self.cards().items():
            if c.fn.value == fn:
                return name, c
        raise AssertionError(f"no card {fn}")

    def edit_card(self, fn, edit):
        """Changes the card of `fn` on the server through HTTP as another client would."""
        name, _ = self.card_named(fn)
        _, _, text = self.server.get(self.book_path + name)
        self.put_card(name, edit(text))
        return name

    def requests(self, position, methods=("PUT", "DELETE")):
        return [r for r in self.server.requests_since(position) if r[0] in methods]


# The names the tests' SQL uses, which a server keeps in the case they were made in.
QUOTED = re.compile(r"\b(" + "|".join(("Table1", "VarnoletSyncBook", "VarnoletSync") + COLUMNS)
                    + r")\b")


class ServerListCase:
    """Mixed in before a SyncCase class: its cases run on a list on the test server (CTest's
    fixture, named by VARNOLET_TEST_POSTGRESQL), in a schema of the test's own."""

    def new_list(self):
        state = os.environ.get("VARNOLET_TEST_POSTGRESQL", "")
        with open(os.path.join(state, "socket")) as f:
            socket_folder = f.read().strip()
        with open(os.path.join(state, "port")) as f:
            port = f.read().strip()
        self.schema = "t" + uuid.uuid4().hex[:12]
        base = (f"postgresql://varnolet@/postgres?host={quote(socket_folder, safe='')}&port={port}")
        self.admin = base
        self.psql(f"CREATE SCHEMA {self.schema}", admin=True)
        self.addCleanup(self.psql, f"DROP SCHEMA {self.schema} CASCADE", admin=True)
        return base + "&options=" + quote("-csearch_path=" + self.schema, safe="")

    def psql(self, sql, parameters=(), admin=False):
        # Outside the text literals, ? takes a parameter and the names get their quotes.
        parts = sql.split("'")
        variables = []
        for i in range(0, len(parts), 2):
            parts[i] = QUOTED.sub(r'"\1"', parts[i])
            pieces = parts[i].split("?")
            for j in range(1, len(pieces)):
                value = parameters[len(variables)]
                variables.append(value)
                pieces[j] = ("NULL" if value is None else f":'p{len(variables)}'") + pieces[j]
            parts[i] = "".join(pieces)
        command = ["psql", "-X", "-q", "-t", "-A", "-v", "ON_ERROR_STOP=1"]
        for number, value in enumerate(variables, 1):
            if value is not None:
                command += ["-v", f"p{number}={value}"]
        result = subprocess.run(command + ["-d", self.admin if admin else self.list],
                                input="'".join(parts) + ";\n", capture_output=True, text=True,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def make_list(self, rows, path=None):
        result = self.run_tool("create", path or self.list)
        self.assertEqual(result.returncode, 0, result.stderr)
        if rows:
            insert = f"INSERT INTO Table1 ({', '.join(COLUMNS)}) VALUES (?,?,?,?,?,?,?,?)"
            self.execute("; ".join([insert] * len(rows)), [v for r in rows for v in r])
        return path or self.list

    def replace_list(self, rows):
        for table in ("Table1", "VarnoletSync", "VarnoletSyncBook"):
            self.execute(f"DROP TABLE IF EXISTS {table}")
        self.make_list(rows)

    def execute(self, sql, parameters=(), path=None):
        self.psql(sql, parameters)

    def query(self, sql, parameters=()):
        out = self.psql(f"SELECT coalesce(json_agg(row_to_json(q)), '[]') FROM ({sql}) q",
                        parameters)
        return [tuple(r.values()) for r in json.loads(out)]

    def contacts(self, path=None):
        return self.query(f"SELECT {', '.join(COLUMNS)} FROM Table1 ORDER BY id")

    def tables(self):
        return sorted(r[0] for r in self.query(
            "SELECT table_name FROM information_schema.tables WHERE table_schema = "
            "current_schema()"))

    def list_bytes(self):
        return repr([self.contacts(), self.query("SELECT * FROM VarnoletSync ORDER BY href")
                     if "VarnoletSync" in self.tables() else None]).encode()
