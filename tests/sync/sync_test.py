# SPDX-License-Identifier: MIT
"""varnolet-db sync against a real Radicale: each class is one CTest test with a server of its
own. The server's side is checked through HTTP and Radicale's storage folder, read with
python3-vobject."""
import os
import re
import signal
import socket
import subprocess
import time
import unittest

from radicale_server import Proxy
from sync_support import COLUMNS, UNDER_WINE, ServerListCase, SyncCase, card, row, tool_command

ANN = row("Ann Smith", email="ann@example.org", mobile="07700 900001", phone="01632 960001")
BOB = row("Bob Jones", email="bob@example.org", phone="01632 960002",
          notes="Met at the fair\nWork phone: +44 20 7946 0102\nOrganisation: Example Ltd")
CEM = row("Cem Kaya", email="cem@example.org", birthday="1980-02-29",
          address="1 Mill Lane\nLinton")

# A card as a phone keeps it: a photo, a grouped number with its label, a second e-mail,
# properties of its own and categories, none of which the eight columns hold as they are.
PHONE_CARD = card(
    "phone-card-1", "Dora Diaz",
    "EMAIL;TYPE=home:dora@example.org",
    "EMAIL;TYPE=work:dora@work.example.com",
    "TEL;TYPE=cell:07700 900123",
    "item1.TEL:+44 1632 960999",
    "item1.X-ABLabel:Gym",
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAA==",
    "X-PHONE-RINGTONE:bells",
    "CATEGORIES:Friends,Climbing",
    "ORG:Example Ltd;Sales",
    "NOTE:Likes tea")


def lines_of(text):
    """The unfolded content lines of a card."""
    return re.sub(r"\r?\n[ \t]", "", text).replace("\r\n", "\n").split("\n")


def replace_line(text, prefix, new):
    """The card with its first line that begins with `prefix` replaced by `new` (None drops
    it), as another client would edit it."""
    out, done = [], False
    for line in lines_of(text):
        if not done and line.upper().startswith(prefix.upper()):
            done = True
            if new is not None:
                out.append(new)
            continue
        out.append(line)
    if not done:
        raise AssertionError(f"no line {prefix} in {text}")
    return "\r\n".join(out)


class FirstSyncTest(SyncCase):
    def test_an_empty_book_gets_one_card_per_contact_each_with_a_uid_of_its_own(self):
        self.make_list([ANN, BOB, CEM])
        self.assertSynced(self.sync(), uploaded=3)
        cards = self.cards()
        self.assertEqual(sorted(c.fn.value for c in cards.values()),
                         ["Ann Smith", "Bob Jones", "Cem Kaya"])
        uids = {c.uid.value for c in cards.values()}
        self.assertEqual(len(uids), 3)
        _, bob = self.card_named("Bob Jones")
        self.assertEqual(bob.org.value, ["Example Ltd"])
        self.assertIn("+44 20 7946 0102", [t.value for t in bob.contents["tel"]])
        self.assertEqual(bob.note.value, "Met at the fair")
        # The UID stays when the contact is edited, and so does the card's place.
        name, before = self.card_named("Ann Smith")
        self.execute("UPDATE Table1 SET Phone_Number = '01632 960999' WHERE Name = 'Ann Smith'")
        self.assertSynced(self.sync(), uploaded=1)
        after = self.cards()[name]
        self.assertEqual(after.uid.value, before.uid.value)
        self.assertIn("01632 960999", [t.value for t in after.contents["tel"]])
        self.assertEqual(len(self.cards()), 3)

    def test_an_empty_list_gets_every_card_with_nothing_dropped(self):
        self.put_card("dora.vcf", PHONE_CARD)
        self.put_card("eve.vcf", card("eve-1", "Eve Stone", "TEL;TYPE=work:01632 960555",
                                      version="4.0"))
        # A group of contacts, as Apple's address books keep one, is no contact and stays.
        self.put_card("friends.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:group-1\r\n"
                      "FN:Friends\r\nN:Friends;;;;\r\nX-ADDRESSBOOKSERVER-KIND:group\r\n"
                      "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:phone-card-1\r\nEND:VCARD\r\n")
        self.make_list([])
        self.assertSynced(self.sync(), downloaded=2)
        self.assertIn("friends.vcf", self.server.stored_cards(self.book_name))
        contacts = {c[0]: c for c in self.contacts()}
        dora = contacts["Dora Diaz"]
        self.assertEqual(dora[COLUMNS.index("Email")], "dora@example.org")
        self.assertEqual(dora[COLUMNS.index("Mobile")], "07700 900123")
        self.assertEqual(dora[COLUMNS.index("Phone_Number")], "+44 1632 960999")
        notes = dora[COLUMNS.index("Notes")]
        for line in ("Likes tea", "Work e-mail: dora@work.example.com",
                     "Categories: Friends, Climbing", "Organisation: Example Ltd, Sales"):
            self.assertIn(line, notes)
        self.assertEqual(contacts["Eve Stone"][COLUMNS.index("Phone_Number")], "01632 960555")
        # Nothing changed since: the next sync writes nothing on either side.
        before = self.list_bytes()
        position = self.server.log_position()
        self.assertSynced(self.sync())
        self.assertEqual(self.requests(position), [])
        self.assertEqual(len(self.contacts()), 2)
        self.assertIn("friends.vcf", self.server.stored_cards(self.book_name))

    def test_both_sides_pair_by_uid_then_by_equal_values_and_nothing_is_doubled(self):
        self.make_list([ANN, BOB, CEM])
        # The book was filled from an export of the list, and on the phone Bob got another
        # number since; Cem is there with the same values under a UID of the phone's own.
        exported = self.run_tool("export-vcard", self.list).stdout
        bob_uid = re.search(r"UID:(\S+)\r?\nFN:Bob Jones", exported).group(1)
        self.put_card("bob.vcf", card(bob_uid, "Bob Jones", "EMAIL:bob@example.org",
                                      "TEL;TYPE=voice:01632 960777"))
        cem_text = re.search(r"BEGIN:VCARD\r?\nVERSION:4.0\r?\nUID:\S+\r?\nFN:Cem Kaya.*?END:VCARD\r?\n",
                             exported, re.S).group(0)
        self.put_card("cem.vcf", cem_text.replace("UID:urn:uuid:", "UID:phone-"))
        self.put_card("dora.vcf", PHONE_CARD)
        result = self.sync()
        # Bob's two versions have no common past: his number is a conflict until settled.
        self.assertSynced(result, uploaded=1, downloaded=1, conflicts=1, status=1)
        self.assertIn("Phone_Number", result.stdout)
        self.assertSynced(self.sync("--prefer", "server"), downloaded=1)
        names = sorted(c[0] for c in self.contacts())
        self.assertEqual(names, ["Ann Smith", "Bob Jones", "Cem Kaya", "Dora Diaz"])
        self.assertEqual(self.names_on_server(), names)
        bob = [c for c in self.contacts() if c[0] == "Bob Jones"][0]
        self.assertEqual(bob[COLUMNS.index("Phone_Number")], "01632 960777")
        self.assertSynced(self.sync())


class LaterSyncTest(SyncCase):
    def setUp(self):
        super().setUp()
        self.make_list([ANN, BOB])
        self.put_card("dora.vcf", PHONE_CARD)
        self.assertSynced(self.sync(), uploaded=2, downloaded=1)

    def test_a_sync_without_changes_asks_only_for_changes_and_writes_nothing(self):
        position = self.server.log_position()
        token = self.server.sync_token(self.book_name)
        self.assertSynced(self.sync())
        requests = self.server.requests_since(position)
        self.assertIn(("REPORT", self.book_path), requests)
        self.assertEqual([r for r in requests if r[0] in ("GET", "PUT", "DELETE")], [])
        self.assertEqual(self.server.sync_token(self.book_name), token)

    def test_only_the_changed_card_is_read(self):
        name = self.edit_card("Ann Smith", lambda t: replace_line(
            t, "EMAIL", "EMAIL:ann.smith@example.net"))
        position = self.server.log_position()
        self.assertSynced(self.sync(), downloaded=1)
        self.assertEqual(self.requests(position, ("GET", "PUT", "DELETE")),
                         [("GET", self.book_path + name)])
        ann = [c for c in self.contacts() if c[0] == "Ann Smith"][0]
        self.assertEqual(ann[COLUMNS.index("Email")], "ann.smith@example.net")

    def test_a_token_the_server_no_longer_knows_or_none_gets_a_full_listing(self):
        for case, token in (("invalid token", "http://radicale.org/ns/sync/0000"),
                            ("no token", None)):
            with self.subTest(case):
                self.execute("UPDATE VarnoletSyncBook SET token = ?", (token,))
                self.edit_card("Bob Jones", lambda t: replace_line(
                    t, "EMAIL", f"EMAIL:bob.{len(case)}@example.net"))
                self.assertSynced(self.sync(), downloaded=1)
                self.assertEqual(len(self.contacts()), 3)
                self.assertEqual(len(self.cards()), 3)
                stored = self.query("SELECT token FROM VarnoletSyncBook")[0][0]
                self.assertEqual(stored, self.server.sync_token(self.book_name))
                self.assertSynced(self.sync())

    def test_a_server_without_sync_collection_gets_asked_for_a_full_listing(self):
        with Proxy(self.server, refuse_report=True) as proxy:
            book = proxy.url + self.book_path.lstrip("/")
            self.assertSynced(self.sync(url=book))
            self.edit_card("Ann Smith", lambda t: replace_line(t, "EMAIL", "EMAIL:ann@full.example"))
            self.execute("UPDATE Table1 SET Phone_Number = '01632 960123' WHERE Name = 'Bob Jones'")
            position = self.server.log_position()
            self.assertSynced(self.sync(url=book), uploaded=1, downloaded=1)
            requests = self.server.requests_since(position)
            self.assertIn(("PROPFIND", self.book_path), requests)
            self.assertNotIn("REPORT", [method for method, _ in requests])
            self.assertEqual(len(self.contacts()), 3)
            self.assertEqual(len(self.cards()), 3)
            ann = [c for c in self.contacts() if c[0] == "Ann Smith"][0]
            self.assertEqual(ann[COLUMNS.index("Email")], "ann@full.example")
            self.assertSynced(self.sync(url=book))

    def test_a_card_changed_between_listing_and_writing_is_left_for_the_next_sync(self):
        self.execute("UPDATE Table1 SET Email = 'ann@raced.example' WHERE Name = 'Ann Smith'")
        self.execute("DELETE FROM Table1 WHERE Name = 'Bob Jones'")
        state = self.query("SELECT * FROM VarnoletSync ORDER BY href")
        cards = self.server.stored_cards(self.book_name)
        with Proxy(self.server, precondition_failed=("PUT", "DELETE")) as proxy:
            result = self.sync(url=proxy.url + self.book_path.lstrip("/"))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("changed on the server during the sync", result.stderr)
        self.assertEqual(self.server.stored_cards(self.book_name), cards)
        self.assertEqual(self.query("SELECT * FROM VarnoletSync ORDER BY href"), state)
        self.assertSynced(self.sync(), uploaded=1, there=1)
        self.assertEqual(self.names_on_server(), ["Ann Smith", "Dora Diaz"])

    def test_a_contact_changed_here_during_the_sync_is_left_for_the_next_one(self):
        ann_before = [c for c in self.contacts() if c[0] == "Ann Smith"][0]
        self.edit_card("Ann Smith", lambda t: replace_line(t, "EMAIL", "EMAIL:ann@server.example"))
        changed = []

        def change_here(text):
            # The card's download passes: the sync has read the list, and not written it yet.
            if not changed and "ann@server.example" in text:
                changed.append(True)
                self.execute("UPDATE Table1 SET Phone_Number = '01632 960321' "
                             "WHERE Name = 'Ann Smith'")
            return text

        with Proxy(self.server, rewrite=change_here) as proxy:
            result = self.sync(url=proxy.url + self.book_path.lstrip("/"))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("'Ann Smith' was left as it is: the contact was changed in the list during "
                      "the sync", result.stderr)
        ann = [c for c in self.contacts() if c[0] == "Ann Smith"][0]
        self.assertEqual(ann[COLUMNS.index("Email")], ann_before[COLUMNS.index("Email")])
        self.assertEqual(ann[COLUMNS.index("Phone_Number")], "01632 960321")
        # The next sync merges the two changes.
        result = self.sync()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        ann = [c for c in self.contacts() if c[0] == "Ann Smith"][0]
        self.assertEqual(ann[COLUMNS.index("Email")], "ann@server.example")
        self.assertEqual(ann[COLUMNS.index("Phone_Number")], "01632 960321")
        _, on_server = self.card_named("Ann Smith")
        self.assertIn("01632 960321", [t.value for t in on_server.contents["tel"]])
        self.assertSynced(self.sync())

    def test_a_local_edit_sends_that_card_only_and_keeps_what_the_card_holds_beyond_the_list(self):
        before = self.card_text("dora.vcf")
        self.execute("UPDATE Table1 SET Mobile = '07700 900999', Name = 'Dora Díaz-Ortega' "
                     "WHERE Name = 'Dora Diaz'")
        position = self.server.log_position()
        self.assertSynced(self.sync(), uploaded=1)
        self.assertEqual(self.requests(position), [("PUT", self.book_path + "dora.vcf")])
        after = self.card_text("dora.vcf")
        dora = self.cards()["dora.vcf"]
        self.assertEqual(dora.fn.value, "Dora Díaz-Ortega")
        self.assertIn("07700 900999", [t.value for t in dora.contents["tel"]])
        self.assertNotIn("07700 900123", after)
        # Everything else of the card is still there, line for line.
        for line in lines_of(before):
            if line.startswith(("FN", "N:", "TEL;TYPE=cell")):
                continue
            self.assertIn(line.upper(), [l.upper() for l in lines_of(after)])
        self.assertEqual(dora.uid.value, "phone-card-1")

    def test_a_notes_edit_changes_only_the_properties_of_the_lines_edited(self):
        notes = [c for c in self.contacts() if c[0] == "Dora Diaz"][0][COLUMNS.index("Notes")]
        edited = notes.replace("Work e-mail: dora@work.example.com\n", "") + \
            "\nHome phone: 01632 960444"
        self.execute("UPDATE Table1 SET Notes = ? WHERE Name = 'Dora Diaz'", (edited,))
        self.assertSynced(self.sync(), uploaded=1)
        text = self.card_text("dora.vcf")
        self.assertNotIn("dora@work.example.com", text)
        self.assertIn("01632 960444", text)
        # (Radicale writes property names in capitals.)
        for kept in ("PHOTO", "X-PHONE-RINGTONE:bells", "ITEM1.X-ABLABEL:GYM", "ORG:EXAMPLE LTD"):
            kept = kept.upper()
            self.assertIn(kept, text.upper())
        # Read back, the contact is the one in the list: nothing to do next time.
        self.assertSynced(self.sync())

    def test_a_card_changed_on_the_server_updates_the_contact(self):
        self.edit_card("Dora Diaz", lambda t: replace_line(t, "NOTE", "NOTE:Prefers coffee"))
        self.assertSynced(self.sync(), downloaded=1)
        dora = [c for c in self.contacts() if c[0] == "Dora Diaz"][0]
        self.assertTrue(dora[COLUMNS.index("Notes")].startswith("Prefers coffee\n"))
        self.assertSynced(self.sync())


class DeleteTest(SyncCase):
    def setUp(self):
        super().setUp()
        self.make_list([ANN, BOB, CEM])
        self.assertSynced(self.sync(), uploaded=3)

    def test_deletes_and_edits_on_either_side(self):
        # (what happens here, what happens on the server, contacts after, counts)
        cases = [
            ("deleted here", "delete-here", None, ["Bob Jones", "Cem Kaya"], dict(there=1)),
            ("deleted on the server", None, "delete-there", ["Bob Jones", "Cem Kaya"],
             dict(here=1)),
            ("edited here, deleted there", "edit-here", "delete-there",
             ["Ann Smith", "Bob Jones", "Cem Kaya"], dict(uploaded=1)),
            ("deleted here, edited there", "delete-here", "edit-there",
             ["Ann Smith", "Bob Jones", "Cem Kaya"], dict(downloaded=1)),
            ("deleted on both sides", "delete-here", "delete-there", ["Bob Jones", "Cem Kaya"],
             dict()),
        ]
        for case, here, there, names, counts in cases:
            with self.subTest(case):
                self.replace_list([ANN, BOB, CEM])
                for name in list(self.cards()):
                    self.server.delete(self.book_path + name)
                self.assertSynced(self.sync("--force-delete"), uploaded=3, here=0, there=0)
                if here == "delete-here":
                    self.execute("DELETE FROM Table1 WHERE Name = 'Ann Smith'")
                elif here == "edit-here":
                    self.execute("UPDATE Table1 SET Email = 'ann@here.example' "
                                 "WHERE Name = 'Ann Smith'")
                name, _ = self.card_named("Ann Smith")
                if there == "delete-there":
                    self.server.delete(self.book_path + name)
                elif there == "edit-there":
                    self.edit_card("Ann Smith", lambda t: replace_line(
                        t, "EMAIL", "EMAIL:ann@there.example"))
                self.assertSynced(self.sync(), **counts)
                self.assertEqual(sorted(c[0] for c in self.contacts()), names)
                self.assertEqual(self.names_on_server(), names)
                if here == "edit-here":
                    self.assertIn("ann@here.example", str(self.server.stored_cards(
                        self.book_name)))
                if there == "edit-there":
                    ann = [c for c in self.contacts() if c[0] == "Ann Smith"][0]
                    self.assertEqual(ann[COLUMNS.index("Email")], "ann@there.example")
                self.assertSynced(self.sync())


def set_email(address):
    return lambda t: replace_line(t, "EMAIL", "EMAIL:" + address)


def set_phone(number):
    return lambda t: replace_line(t, "TEL;TYPE=voice", "TEL;TYPE=voice;VALUE=text:" + number)


class ConflictTest(SyncCase):
    def setUp(self):
        super().setUp()
        self.make_list([ANN, BOB])
        self.assertSynced(self.sync(), uploaded=2)

    def ann(self):
        return [c for c in self.contacts() if c[0] == "Ann Smith"][0]

    def ann_on_server(self):
        _, c = self.card_named("Ann Smith")
        return c

    def test_the_conflict_table(self):
        phone = COLUMNS.index("Phone_Number")
        email = COLUMNS.index("Email")
        # (case, local SQL edits, server edit, expected status, phone and e-mail after on
        #  both sides)
        cases = [
            ("different columns are merged", {"Phone_Number": "111"}, set_email("s@x.example"),
             0, "111", "s@x.example"),
            ("the same change on both sides", {"Phone_Number": "222"}, set_phone("222"), 0,
             "222", None),
            ("the same column changed differently", {"Phone_Number": "333"}, set_phone("444"),
             1, None, None),
            ("the same column, and another one", {"Phone_Number": "555", "Email": "l@x.example"},
             set_phone("666"), 1, None, None),
        ]
        for case, local, server, status, want_phone, want_email in cases:
            with self.subTest(case):
                before_local, before_server = self.ann(), self.card_text(
                    self.card_named("Ann Smith")[0])
                for column, value in local.items():
                    self.execute(f"UPDATE Table1 SET {column} = ? WHERE Name = 'Ann Smith'",
                                 (value,))
                edited_local = self.ann()
                self.edit_card("Ann Smith", server)
                edited_server = self.card_text(self.card_named("Ann Smith")[0])
                result = self.sync()
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                if status == 0:
                    want_email = want_email or before_local[email]
                    self.assertIn("0 conflicts", result.stdout)
                    self.assertEqual(self.ann()[phone], want_phone)
                    self.assertEqual(self.ann()[email], want_email)
                    tels = [t.value for t in self.ann_on_server().contents["tel"]]
                    self.assertIn(want_phone, tels)
                    self.assertEqual(self.ann_on_server().email.value, want_email)
                    self.assertSynced(self.sync())
                    continue
                # Left unchanged on both sides, listed, and status 1 on every run until settled.
                self.assertIn("1 conflict.", result.stdout)
                self.assertIn("Conflict: 'Ann Smith'", result.stdout)
                self.assertIn("Phone_Number: here \"", result.stdout)
                self.assertIn("--prefer", result.stderr)
                self.assertEqual(self.ann(), edited_local)
                self.assertEqual(self.card_text(self.card_named("Ann Smith")[0]), edited_server)
                self.assertEqual(self.sync().returncode, 1)
                del before_local, before_server
                # Settled one way, then the other: both sides agree afterwards.
                self.assertSynced(self.sync("--prefer", "local"), uploaded=1)
                self.assertEqual(self.ann_on_server().email.value, self.ann()[email])
                self.assertIn(self.ann()[phone],
                              [t.value for t in self.ann_on_server().contents["tel"]])
                self.execute("UPDATE Table1 SET Phone_Number = 'here' WHERE Name = 'Ann Smith'")
                self.edit_card("Ann Smith", set_phone("there"))
                self.assertSynced(self.sync(), conflicts=1, status=1)
                self.assertSynced(self.sync("--prefer", "server"), downloaded=1)
                self.assertEqual(self.ann()[phone], "there")
                self.assertSynced(self.sync())


class SafetyTest(SyncCase):
    def setUp(self):
        super().setUp()
        self.make_list([ANN, BOB])
        self.assertSynced(self.sync(), uploaded=2)

    def assertNothingChanged(self, action):
        before_list = self.list_bytes()
        before_book = self.server.stored_cards(self.book_name)
        result = action()
        self.assertEqual(self.list_bytes(), before_list)
        self.assertEqual(self.server.stored_cards(self.book_name), before_book)
        return result

    def test_a_sync_that_would_empty_one_side_refuses_without_force_delete(self):
        other = self.server.make_book(self.book_name + "x", "Another")
        self.put_card("zed.vcf", card("zed-1", "Zed Zorn"), book=self.book_name + "x")
        cases = [
            ("an emptied list", lambda: self.execute("DELETE FROM Table1"), self.book,
             "every contact of the address book"),
            ("an emptied book", lambda: [self.server.delete(self.book_path + n)
                                         for n in self.cards()], self.book,
             "every contact of the list"),
            ("another book", lambda: None, other, "every contact of the list"),
        ]
        for case, empty, url, says in cases:
            with self.subTest(case):
                saved_list = self.list_bytes()
                saved_cards = self.server.stored_cards(self.book_name)
                empty()
                result = self.assertNothingChanged(lambda: self.sync(url=url))
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(says, result.stderr)
                self.assertIn("--force-delete", result.stderr)
                self.assertIn("Nothing was changed", result.stderr)
                # Put things back for the next case.
                with open(self.list, "wb") as f:
                    f.write(saved_list)
                for name, text in saved_cards.items():
                    if name not in self.server.stored_cards(self.book_name):
                        self.put_card(name, text)
                self.assertSynced(self.sync())

    def test_force_delete_does_empty_the_other_side(self):
        self.execute("DELETE FROM Table1")
        self.assertSynced(self.sync("--force-delete"), there=2)
        self.assertEqual(self.cards(), {})
        self.assertSynced(self.sync())

    def test_an_unreadable_card_is_named_by_its_href_and_skipped(self):
        # Radicale takes it; the list's reader does not know the character set.
        self.put_card("odd.vcf", card("odd-1", "Odd One", "NOTE;CHARSET=x-unknown-42:abc"))
        self.put_card("fine.vcf", card("fine-1", "Fine Fellow", "EMAIL:fine@example.org"))
        self.execute("UPDATE Table1 SET Email = 'ann@new.example' WHERE Name = 'Ann Smith'")
        result = self.sync()
        self.assertSynced(result, uploaded=1, downloaded=1, status=1)
        self.assertIn(self.book_path + "odd.vcf", result.stderr)
        self.assertIn("skipped", result.stderr)
        self.assertEqual(sorted(c[0] for c in self.contacts()),
                         ["Ann Smith", "Bob Jones", "Fine Fellow"])
        self.assertIn("odd.vcf", self.server.stored_cards(self.book_name))
        # Once the card is mended on the server, it comes over.
        self.put_card("odd.vcf", card("odd-1", "Odd One", "NOTE:abc"))
        self.assertSynced(self.sync(), downloaded=1)

    def test_a_dry_run_says_what_it_would_do_and_changes_nothing(self):
        self.execute("UPDATE Table1 SET Email = 'ann@new.example' WHERE Name = 'Ann Smith'")
        self.execute("DELETE FROM Table1 WHERE Name = 'Bob Jones'")
        self.execute(f"INSERT INTO Table1 (Name) VALUES ('Cem Kaya')")
        self.put_card("fine.vcf", card("fine-1", "Fine Fellow"))
        position = self.server.log_position()
        result = self.assertNothingChanged(lambda: self.sync("--dry-run"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.requests(position), [])
        for says in ("Would upload 'Cem Kaya' as a new card.",
                     "Would change the card of 'Ann Smith' on the server.",
                     "Would delete the card of 'Bob Jones' on the server (deleted here).",
                     "Would add 'Fine Fellow' from the server.",
                     "Dry run, nothing changed: would sync"):
            self.assertIn(says, result.stdout)
        self.assertIn("2 uploaded, 1 downloaded, 0 deleted here, 1 deleted there",
                      result.stdout)


class KillTest(SyncCase):
    """Killed at any moment, a sync loses nothing and the next one converges."""
    many = 150

    def rows(self, prefix):
        return [row(f"{prefix} {i:03d}", email=f"{prefix.lower()}{i}@example.org",
                    phone=f"01632 9{i:05d}") for i in range(self.many)]

    def assertConverged(self, local_rows, server_names):
        result = self.sync()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        names = sorted([r[0] for r in local_rows] + server_names)
        self.assertEqual(sorted(c[0] for c in self.contacts()), names)
        self.assertEqual(self.names_on_server(), names)
        self.assertEqual(sorted(self.contacts()), sorted(
            [tuple(r) for r in local_rows] +
            [c for c in self.contacts() if c[0] in server_names]))
        self.assertSynced(self.sync())

    def test_killed_after_a_delay(self):
        if UNDER_WINE:
            self.skipTest("a Windows program killed early under Wine can leave the next one "
                          "hanging in Wine's start-up; the cut points below still run")
        for delay in (0.0, 0.05, 0.15, 0.3, 0.6, 1.0):
            with self.subTest(delay=delay):
                self.book_name = f"kill{int(delay * 1000)}"
                self.book = self.server.make_book(self.book_name)
                self.book_path = f"/ann/{self.book_name}/"
                local_rows = self.rows("Local")
                self.replace_list(local_rows)
                server_names = []
                for i in range(40):
                    name = f"Server {i:03d}"
                    server_names.append(name)
                    self.put_card(f"s{i}.vcf", card(f"s-{i}", name, f"EMAIL:s{i}@example.org"))
                process = subprocess.Popen(
                    tool_command("sync", "--user", "ann", "--password-file",
                                 self.password_file, self.list, self.book),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                    env={"PATH": os.environ.get("PATH", ""), "HOME": self.home})
                time.sleep(delay)
                process.send_signal(signal.SIGKILL)
                process.wait()
                self.assertConverged(local_rows, server_names)

    def test_killed_between_the_writes_of_one_card(self):
        # Each case leaves the list as a kill between two writes would.
        def before_the_put(entries):
            # The new card's UID and path were kept, the card was never written.
            for href, _ in entries:
                self.server.delete(href)
            self.execute("UPDATE VarnoletSync SET etag = NULL")

        def after_the_put(entries):
            # The card was written, the list never heard back.
            self.execute("UPDATE VarnoletSync SET etag = NULL")

        def after_an_edit_was_put(entries):
            # An edit went to the server; the state still holds the values before it.
            saved = self.query("SELECT * FROM VarnoletSync")
            self.execute("UPDATE Table1 SET Email = 'edited@example.org' "
                         "WHERE Name = 'Ann Smith'")
            self.assertSynced(self.sync(), uploaded=1)
            self.execute("DELETE FROM VarnoletSync")
            for entry in saved:
                self.execute(f"INSERT INTO VarnoletSync VALUES ({','.join('?' * 12)})", entry)

        cases = [("before the PUT of a new card", before_the_put, 2),
                 ("after the PUT of a new card", after_the_put, 0),
                 ("after the PUT of an edit", after_an_edit_was_put, 0)]
        for case, cut, uploads in cases:
            with self.subTest(case):
                self.book_name = "cut" + str(cases.index((case, cut, uploads)))
                self.book = self.server.make_book(self.book_name)
                self.book_path = f"/ann/{self.book_name}/"
                self.replace_list([ANN, BOB])
                self.assertSynced(self.sync(), uploaded=2)
                entries = self.query("SELECT href, uid FROM VarnoletSync")
                cut(entries)
                wanted = self.contacts()
                self.assertSynced(self.sync(), uploaded=uploads)
                self.assertEqual(self.contacts(), wanted)
                self.assertEqual(self.names_on_server(), ["Ann Smith", "Bob Jones"])
                self.assertEqual(sorted(h for h, _ in entries),
                                 sorted(self.book_path + n for n in self.cards()))
                self.assertSynced(self.sync())


class ErrorTest(SyncCase):
    def setUp(self):
        super().setUp()
        self.make_list([ANN])

    def assertRefusedWithNothingChanged(self, result, says, status=1):
        self.assertEqual(result.returncode, status, result.stdout + result.stderr)
        self.assertIn(says, result.stderr)
        self.assertEqual(self.cards(), {})
        self.assertEqual(self.tables(), ["Table1"])

    def test_each_failure_names_its_cause_and_changes_nothing(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            closed = f"http://127.0.0.1:{s.getsockname()[1]}/"
        with open(self.password_file, "w") as f:
            f.write("wrong\n")
        self.assertRefusedWithNothingChanged(self.sync(), "refused the user name or password (401)")
        with open(self.password_file, "w") as f:
            f.write("secret\n")
        cases = [
            ("no book at the URL", self.server.url + "ann/nothing-here/", "no address book"),
            ("a user without books", self.server.url, "no address book"),
            ("unreachable", closed, "cannot be reached"),
        ]
        for case, url, says in cases:
            with self.subTest(case):
                user = "dave" if case == "a user without books" else "ann"
                if user == "dave":
                    with open(self.password_file, "w") as f:
                        f.write("daves\n")
                result = self.sync(url=url, user=user)
                self.assertRefusedWithNothingChanged(result, says)
                with open(self.password_file, "w") as f:
                    f.write("secret\n")

    def test_the_password_comes_from_a_file_the_environment_or_netrc_and_is_never_shown(self):
        with open(os.path.join(self.home, ".netrc"), "w") as f:
            f.write("machine 127.0.0.1 login ann password secret\n")
        os.chmod(os.path.join(self.home, ".netrc"), 0o600)
        userless = self.book.replace("http://", "http://ann@")
        cases = [
            ("--password-file", ["--user", "ann", "--password-file", self.password_file],
             self.book, {}),
            ("the environment", ["--user", "ann"], self.book, {"VARNOLET_SYNC_PASSWORD": "secret"}),
            ("~/.netrc, user from the URL", [], userless, {}),
            ("~/.netrc with its login", [], self.book, {}),
        ]
        for case, options, url, env in cases:
            with self.subTest(case):
                if UNDER_WINE and "netrc" in case:
                    self.skipTest("the Windows libcurl finds no ~/.netrc under Wine's Unix HOME")
                result = self.run_tool("sync", "--dry-run", *options, self.list, url, env=env)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotIn("secret", result.stdout + result.stderr)
        os.remove(os.path.join(self.home, ".netrc"))
        result = self.run_tool("sync", "--user", "ann", self.list, self.book,
                               env={"VARNOLET_SYNC_PASSWORD": "not-the-secret"})
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("not-the-secret", result.stdout + result.stderr)

    def test_wrong_usage_ends_with_status_2(self):
        with_password = self.book.replace("http://", "http://ann:secret@")
        cases = [
            (["sync", self.list], "missing argument"),
            (["sync", "--prefer", "mine", self.list, self.book], "--prefer takes local or server"),
            (["sync", self.list, "ftp://127.0.0.1/book/"], "https:// or http://"),
            (["sync", self.list, with_password], "must not carry a password"),
            (["sync", "--password", "secret", self.list, self.book], "unknown option"),
        ]
        for arguments, says in cases:
            with self.subTest(says):
                result = self.run_tool(*arguments)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(says, result.stderr)
                self.assertNotIn("secret", result.stderr.replace(
                    "ann:secret@", "").replace("--password", ""))


class ForeignHrefTest(SyncCase):
    def test_an_answer_that_points_to_another_server_is_not_followed_with_the_password(self):
        self.make_list([ANN])
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            s.listen()
            elsewhere = f"http://127.0.0.1:{s.getsockname()[1]}"
            rewrite = lambda text: text.replace("<href>/ann/</href>", f"<href>{elsewhere}/ann/</href>")
            with Proxy(self.server, rewrite=rewrite) as proxy:
                result = self.sync(url=proxy.url)
            s.settimeout(0.1)
            with self.assertRaises(socket.timeout):
                s.accept()
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("points to another one", result.stderr)
        self.assertIn(elsewhere, result.stderr)
        self.assertEqual(self.cards(), {})


class TlsTest(SyncCase):
    tls = True

    def test_an_untrusted_certificate_is_named_and_ca_file_trusts_it(self):
        self.make_list([ANN])
        # Under Wine, Schannel takes any certificate where no --ca-file is given; with one, it
        # matches the certificate to host names only, not to an IP address.
        if not UNDER_WINE:
            result = self.sync()
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            self.assertIn("not trusted", result.stderr)
            self.assertIn("--ca-file", result.stderr)
            self.assertEqual(self.cards(), {})
        url = self.book.replace("127.0.0.1", "localhost") if UNDER_WINE else self.book
        self.assertSynced(self.sync("--ca-file", self.server.ca_file, url=url), uploaded=1)
        self.assertEqual(self.names_on_server(), ["Ann Smith"])


class DiscoveryTest(SyncCase):
    def test_the_book_is_found_from_the_server_or_the_user_and_chosen_by_name(self):
        self.make_list([ANN])
        self.server.make_book("contacts", "Bob's phone", user="bob")
        self.server.make_book("family", "Family", user="carol")
        self.server.make_book("work", "Work", user="carol")
        passwords = {"bob": "bobs-secret", "carol": "carols"}
        cases = [
            ("the server's root", "bob", self.server.url, [], "bob", "contacts", 0),
            ("the user's home", "bob", self.server.url + "bob/", [], "bob", "contacts", 0),
            ("well-known", "bob", self.server.url + ".well-known/carddav", [], "bob",
             "contacts", 0),
            ("several books", "carol", self.server.url, [], "carol", None, 1),
            ("--book by name", "carol", self.server.url, ["--book", "Work"], "carol", "work", 0),
            ("--book by path", "carol", self.server.url, ["--book", "family"], "carol",
             "family", 0),
            ("--book unknown", "carol", self.server.url, ["--book", "Nope"], "carol", None, 1),
        ]
        for case, user, url, options, owner, book, status in cases:
            with self.subTest(case):
                with open(self.password_file, "w") as f:
                    f.write(passwords[user] + "\n")
                result = self.sync("--dry-run", *options, url=url, user=user)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                if book:
                    self.assertIn("Would upload 'Ann Smith'", result.stdout)
                else:
                    self.assertIn("Family  (/carol/family/)", result.stderr)
                    self.assertIn("Work  (/carol/work/)", result.stderr)
        with open(self.password_file, "w") as f:
            f.write("carols\n")
        self.assertSynced(self.sync("--book", "Work", url=self.server.url, user="carol"),
                          uploaded=1)
        self.assertEqual(len(self.server.stored_cards("work", user="carol")), 1)
        self.assertEqual(self.server.stored_cards("family", user="carol"), {})


class StateTest(SyncCase):
    def test_the_state_lives_in_tables_of_its_own_that_exports_never_show(self):
        self.make_list([ANN, BOB])
        csv_before = self.run_tool("export-csv", self.list).stdout
        vcf_before = self.run_tool("export-vcard", self.list).stdout
        self.assertSynced(self.sync(), uploaded=2)
        tables = self.tables()
        book = self.query("SELECT book FROM VarnoletSyncBook")[0][0]
        uids = [r[0] for r in self.query("SELECT uid FROM VarnoletSync")]
        self.assertEqual(tables, ["Table1", "VarnoletSync", "VarnoletSyncBook"])
        self.assertEqual(book, self.book)
        self.assertEqual(sorted(uids), sorted(c.uid.value for c in self.cards().values()))
        self.assertEqual(self.run_tool("export-csv", self.list).stdout, csv_before)
        self.assertEqual(self.run_tool("export-vcard", self.list).stdout, vcf_before)


class OtherClientTest(SyncCase):
    """vdirsyncer and khard see what the sync uploads, and the sync sees what they write."""

    def vdirsyncer(self, *arguments):
        config = os.path.join(self.dir, "vdirsyncer.conf")
        folder = os.path.join(self.dir, "vdir")
        os.makedirs(folder, exist_ok=True)
        with open(config, "w") as f:
            f.write(f"""[general]
status_path = "{os.path.join(self.dir, 'vdirsyncer-status')}"

[pair phone]
a = "folder"
b = "book"
collections = null
conflict_resolution = "b wins"

[storage folder]
type = "filesystem"
path = "{folder}"
fileext = ".vcf"

[storage book]
type = "carddav"
url = "{self.book}"
username = "ann"
password = "secret"
""")
        result = subprocess.run(["vdirsyncer", "-c", config, *arguments], capture_output=True,
                                text=True, env={**os.environ, "HOME": self.home}, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return folder

    def khard(self, folder, *arguments):
        config = os.path.join(self.dir, "khard.conf")
        with open(config, "w") as f:
            f.write(f"[addressbooks]\n[[phone]]\npath = {folder}\n"
                    "[general]\neditor = true\nmerge_editor = true\n")
        result = subprocess.run(["khard", "-c", config, *arguments], capture_output=True,
                                text=True, env={**os.environ, "HOME": self.home}, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return result.stdout

    def test_another_client_sees_the_uploads_and_its_own_cards_come_back(self):
        self.make_list([ANN, BOB, CEM])
        self.assertSynced(self.sync(), uploaded=3)
        self.vdirsyncer("discover")
        folder = self.vdirsyncer("sync")
        listed = self.khard(folder, "list", "--parsable")
        for name in ("Ann Smith", "Bob Jones", "Cem Kaya"):
            self.assertIn("\t" + name + "\t", listed)
        emails = self.khard(folder, "email", "--parsable")
        for address in ("ann@example.org", "bob@example.org", "cem@example.org"):
            self.assertIn(address, emails)
        phones = self.khard(folder, "phone", "--parsable")
        for number in ("07700 900001", "01632 960001", "+44 20 7946 0102"):
            self.assertIn(number, phones)
        self.assertIn("Example Ltd", self.khard(folder, "show", "Bob Jones"))
        # A contact the other client adds, and its edit of one of ours, come to the list.
        with open(os.path.join(folder, "fay.vcf"), "w") as f:
            f.write(card("fay-1", "Fay Field", "EMAIL:fay@example.org"))
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            with open(path) as f:
                text = f.read()
            if "FN:Ann Smith" in text:
                with open(path, "w") as f:
                    f.write(replace_line(text, "EMAIL", "EMAIL:ann@vdir.example") + "\r\n")
        self.vdirsyncer("sync")
        self.assertSynced(self.sync(), downloaded=2)
        contacts = {c[0]: c for c in self.contacts()}
        self.assertEqual(sorted(contacts), ["Ann Smith", "Bob Jones", "Cem Kaya", "Fay Field"])
        self.assertEqual(contacts["Ann Smith"][COLUMNS.index("Email")], "ann@vdir.example")
        self.assertSynced(self.sync())


if __name__ == "__main__":
    unittest.main()


# The same cases with the list on a PostgreSQL server.
class ServerFirstSyncTest(ServerListCase, FirstSyncTest):
    pass


class ServerLaterSyncTest(ServerListCase, LaterSyncTest):
    pass


class ServerDeleteTest(ServerListCase, DeleteTest):
    pass


class ServerConflictTest(ServerListCase, ConflictTest):
    pass


class ServerKillTest(ServerListCase, KillTest):
    pass


class ServerStateTest(ServerListCase, StateTest):
    pass
