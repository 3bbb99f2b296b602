#!/usr/bin/env python3
"""A scripted IMAP server for the tests: plays the ways of the big providers
(Gmail's labels, Microsoft 365's folder names and throttling) and the faults
a client must survive (garbage, a stall, a close mid-literal, a 2 GB literal).

imap_responder.py --script FILE --port N [--state FILE] [--log FILE]

The script is JSON:
  {"profile": "gmail" | "m365" | "plain",
   "user": "tester", "password": "...",
   "capabilities": [...],            # replaces the profile's list when given
   "mailboxes": ["Lists", "Lists/Old"],
   "messages": [{"id": "<a@x>", "subject": "s", "in": ["INBOX", "Lists"],
                 "flags": ["\\\\Seen"], "date": "01-Jan-2019 10:00:00 +0000",
                 "calendar": false, "malformed_bodystructure": false, "size": 300}],
   "faults": [{"on": "UID FETCH", "mailbox": "INBOX", "nth": 1, "times": 1,
               "do": "garbage" | "garbage-close" | "stall" | "close-mid-literal" |
                     "huge-literal" | "throttle" | "bye" | "close" | "close-after-doing" |
                     "lose-reply" | "flag-first-close",
               "seconds": 5, "backoff_ms": 500}]}

Commands: CAPABILITY, LOGIN, AUTHENTICATE PLAIN (with or without an initial
response), ID, ENABLE, NAMESPACE, LIST (and XLIST; RETURN (SPECIAL-USE
STATUS (...)) where the profile offers LIST-EXTENDED / LIST-STATUS), STATUS,
SELECT, EXAMINE, UNSELECT, CLOSE, CREATE, DELETE, APPEND, [UID] FETCH (FLAGS
INTERNALDATE RFC822.SIZE UID BODYSTRUCTURE BODY[.PEEK][HEADER.FIELDS (...)]
BODY[.PEEK][]<a.b> RFC822.HEADER X-GM-MSGID X-GM-LABELS), [UID] STORE,
[UID] COPY (COPYUID), [UID] MOVE, UID EXPUNGE, EXPUNGE, [UID] SEARCH (ALL,
HEADER, UID, DELETED, UNDELETED, sequence sets), NOOP, LOGOUT. No IDLE.

It listens on 127.0.0.1 only, keeps the mailboxes in memory, and after every
command writes them to the state file, one line per message sorted:
"MAILBOX UID MESSAGE-ID FLAGS...", the test kit's server view. The log file
gets every command line (a LOGIN's password replaced by ***).
Standard library only.
"""

import argparse
import base64
import json
import os
import re
import signal
import socket
import socketserver
import sys
import threading
import time

LOCK = threading.RLock()
STATE = None  # the World
ARGS = None


# --- the mail ---------------------------------------------------------------

class Message:
    _next_gm = 1000

    def __init__(self, spec):
        self.mid = spec.get("id") or "<%d.responder@quillon.test>" % Message._next_gm
        self.subject = spec.get("subject", "Test message")
        self.date = spec.get("date", "01-Jan-2019 10:00:00 +0000")
        self.flags = set(f for f in spec.get("flags", []) if f != "\\Deleted")
        self.calendar = bool(spec.get("calendar"))
        self.malformed = bool(spec.get("malformed_bodystructure"))
        Message._next_gm += 1
        self.gm_id = Message._next_gm
        size = int(spec.get("size", 300))
        if "raw" in spec:
            self.raw = spec["raw"].replace("\r\n", "\n").replace("\n", "\r\n").encode()
        else:
            self.raw = self._make(size)

    def _make(self, size):
        head = ("From: Ann Example <ann@example.org>\r\nTo: Bob <bob@example.org>\r\n"
                "Subject: %s\r\nDate: Tue, 1 Jan 2019 10:00:00 +0000\r\nMessage-ID: %s\r\n"
                "MIME-Version: 1.0\r\n" % (self.subject, self.mid))
        text = "Text of %s.\r\n" % self.subject
        while len(text) < size:
            text += "The quick brown fox jumps over the lazy dog.\r\n"
        if self.calendar:
            self.parts = [("text", "plain", text),
                          ("text", "calendar",
                           "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:%s\r\n"
                           "DTSTART:20190110T100000Z\r\nDTEND:20190110T110000Z\r\nSUMMARY:%s\r\n"
                           "END:VEVENT\r\nEND:VCALENDAR\r\n" % (self.gm_id, self.subject))]
            body = ""
            for t, s, b in self.parts:
                extra = "; method=REQUEST" if s == "calendar" else ""
                body += "--b%d\r\nContent-Type: %s/%s; charset=utf-8%s\r\n\r\n%s" % (self.gm_id, t, s, extra, b)
            body += "--b%d--\r\n" % self.gm_id
            head += "Content-Type: multipart/alternative; boundary=\"b%d\"\r\n" % self.gm_id
            return (head + "\r\n" + body).encode()
        self.parts = [("text", "plain", text)]
        head += "Content-Type: text/plain; charset=utf-8\r\n"
        return (head + "\r\n" + text).encode()

    def header_block(self):
        end = self.raw.find(b"\r\n\r\n")
        return self.raw if end < 0 else self.raw[:end + 2]

    def header_fields(self, names, negate=False):
        wanted = set(n.upper() for n in names)
        out, keep = [], False
        for line in self.header_block().split(b"\r\n"):
            if not line:
                continue
            if line[:1] in (b" ", b"\t"):
                if keep:
                    out.append(line)
                continue
            name = line.split(b":", 1)[0].decode(errors="replace").strip().upper()
            keep = (name in wanted) != negate
            if keep:
                out.append(line)
        return b"\r\n".join(out) + (b"\r\n" if out else b"") + b"\r\n"

    def bodystructure(self):
        def part(t, s, b, extra=""):
            lines = b.count("\r\n")
            return '("%s" "%s" ("charset" "utf-8"%s) NIL NIL "7bit" %d %d NIL NIL NIL NIL)' % (
                t, s, extra, len(b.encode()), lines)
        if self.malformed:
            # As Microsoft 365 has been seen to send: a size of -1, NIL where
            # numbers belong, a part with no subtype.
            return ('(("text" "plain" ("charset" "utf-8") NIL NIL "quoted-printable" -1 NIL NIL NIL NIL NIL)'
                    '("text" NIL ("method" "REQUEST") NIL NIL "7bit" NIL NIL NIL NIL NIL NIL) "alternative" '
                    '("boundary" "x") NIL NIL NIL)')
        if len(self.parts) == 1:
            return part(*self.parts[0])
        inner = "".join(part(t, s, b, ' "method" "REQUEST"' if s == "calendar" else "") for t, s, b in self.parts)
        return '(%s "alternative" ("boundary" "b%d") NIL NIL NIL)' % (inner, self.gm_id)


class Mailbox:
    def __init__(self, name, special=None, noselect=False):
        self.name = name
        self.special = special
        self.noselect = noselect
        self.uidvalidity = 1700000000 + abs(hash(name)) % 100000
        self.uidnext = 1
        self.entries = []  # [uid, Message, deleted]

    def add(self, msg):
        uid = self.uidnext
        self.uidnext += 1
        self.entries.append([uid, msg, False])
        return uid

    def find(self, msg):
        for e in self.entries:
            if e[1] is msg:
                return e
        return None


PROFILES = {
    "gmail": {
        "greeting": "* OK Gimap ready for requests from 127.0.0.1",
        "caps": ["IMAP4rev1", "UNSELECT", "IDLE", "NAMESPACE", "QUOTA", "ID", "XLIST", "CHILDREN", "X-GM-EXT-1",
                 "UIDPLUS", "COMPRESS=DEFLATE", "ENABLE", "MOVE", "CONDSTORE", "ESEARCH", "UTF8=ACCEPT",
                 "LIST-EXTENDED", "LIST-STATUS", "LITERAL-", "SPECIAL-USE", "APPENDLIMIT=35651584"],
        "auth": ["AUTH=XOAUTH2", "AUTH=PLAIN", "AUTH=PLAIN-CLIENTTOKEN", "AUTH=OAUTHBEARER"],
        "sep": "/",
        "boxes": [("[Gmail]", None, True), ("[Gmail]/All Mail", "\\All", False), ("[Gmail]/Drafts", "\\Drafts", False),
                  ("[Gmail]/Important", "\\Important", False), ("[Gmail]/Sent Mail", "\\Sent", False),
                  ("[Gmail]/Spam", "\\Junk", False), ("[Gmail]/Starred", "\\Flagged", False),
                  ("[Gmail]/Trash", "\\Trash", False)],
    },
    "m365": {
        "greeting": "* OK The Microsoft Exchange IMAP4 service is ready. [UABSADAAUABSADAAMQBDAEEAMAAwADAAMgAuAA==]",
        "caps": ["IMAP4", "IMAP4rev1", "AUTH=PLAIN", "AUTH=XOAUTH2", "SASL-IR", "UIDPLUS", "MOVE", "ID", "UNSELECT",
                 "CHILDREN", "IDLE", "NAMESPACE", "LITERAL+"],
        "auth": [],
        "sep": "/",
        "boxes": [("Archive", None, False), ("Deleted Items", None, False), ("Drafts", None, False),
                  ("Junk Email", None, False), ("Outbox", None, False), ("Sent Items", None, False)],
    },
    "plain": {
        "greeting": "* OK Scripted IMAP server ready",
        "caps": ["IMAP4rev1", "LITERAL+", "UIDPLUS", "MOVE", "SPECIAL-USE", "LIST-EXTENDED", "LIST-STATUS", "ID",
                 "UNSELECT", "NAMESPACE", "CHILDREN", "ENABLE"],
        "auth": ["AUTH=PLAIN"],
        "sep": "/",
        "boxes": [("Trash", "\\Trash", False), ("Sent", "\\Sent", False)],
    },
}


class World:
    def __init__(self, script):
        self.script = script
        self.profile_name = script.get("profile", "plain")
        self.profile = PROFILES[self.profile_name]
        self.gmail = self.profile_name == "gmail"
        caps = script.get("capabilities")
        self.caps = list(caps) if caps is not None else list(self.profile["caps"])
        self.auth = list(self.profile["auth"]) if caps is None else [c for c in caps if c.startswith("AUTH=")]
        self.sep = self.profile["sep"]
        self.user = script.get("user", "tester")
        self.password = script.get("password", "test-only-secret")
        self.boxes = {"INBOX": Mailbox("INBOX")}
        for name, special, noselect in self.profile["boxes"]:
            self.boxes[name] = Mailbox(name, special, noselect)
        for name in script.get("mailboxes", []):
            self.boxes.setdefault(name, Mailbox(name))
        for spec in script.get("messages", []):
            msg = Message(spec)
            where = spec.get("in", ["INBOX"])
            for name in where:
                self.boxes.setdefault(name, Mailbox(name))
                self.boxes[name].add(msg)
                # "\Deleted" in flags: flagged by another client, not yet expunged.
                self.boxes[name].entries[-1][2] = "\\Deleted" in spec.get("flags", [])
            if self.gmail and not self.in_trash_or_spam(where) and not self.all_mail().find(msg):
                self.all_mail().add(msg)
        self.faults = [dict(f, seen=0, fired=0) for f in script.get("faults", [])]
        self.throttled_until = 0.0

    def has(self, cap):
        return cap.upper() in (c.upper() for c in self.caps)

    def all_mail(self):
        return self.boxes["[Gmail]/All Mail"]

    def in_trash_or_spam(self, names):
        return any(n in ("[Gmail]/Trash", "[Gmail]/Spam") for n in names)

    def box(self, name):
        if name.upper() == "INBOX":
            name = "INBOX"
        return self.boxes.get(name)

    # Gmail: a message leaves every label when it goes to Trash; expunged
    # from a label it only loses that label; expunged from All Mail or
    # Trash it is gone (All Mail: to Trash first, as Gmail's default does).
    def expunge_entry(self, box, entry):
        box.entries.remove(entry)
        if not self.gmail:
            return
        msg = entry[1]
        if box.name == "[Gmail]/All Mail":
            for b in self.boxes.values():
                e = b.find(msg)
                if e and b.name != "[Gmail]/Trash":
                    b.entries.remove(e)
            trash = self.boxes["[Gmail]/Trash"]
            if not trash.find(msg):
                trash.add(msg)

    def copy_into(self, msg, dest):
        """A COPY's new UID in `dest`."""
        if self.gmail:
            if dest.name == "[Gmail]/Trash":
                for b in self.boxes.values():
                    e = b.find(msg)
                    if e and b is not dest:
                        b.entries.remove(e)
            existing = dest.find(msg)
            if existing:
                return existing[0]
            uid = dest.add(msg)
            if dest.name not in ("[Gmail]/Trash", "[Gmail]/Spam") and not self.all_mail().find(msg):
                self.all_mail().add(msg)
            return uid
        clone = Message.__new__(Message)
        clone.__dict__ = dict(msg.__dict__)
        clone.flags = set(msg.flags)
        return dest.add(clone)

    def dump(self):
        lines = []
        for name in sorted(self.boxes):
            b = self.boxes[name]
            if b.noselect:
                continue
            for uid, msg, deleted in b.entries:
                flags = sorted(msg.flags | ({"\\Deleted"} if deleted else set()))
                lines.append(" ".join([name, str(uid), msg.mid] + flags))
        return lines


# --- the protocol -----------------------------------------------------------

class Closed(Exception):
    pass


def tokenize(s):
    """Atoms, quoted strings and parenthesised lists of a command's arguments."""
    out, i = [], 0
    stack = [out]
    while i < len(s):
        c = s[i]
        if c == " ":
            i += 1
        elif c == '"':
            j, val = i + 1, ""
            while j < len(s) and s[j] != '"':
                if s[j] == "\\" and j + 1 < len(s):
                    j += 1
                val += s[j]
                j += 1
            stack[-1].append(val)
            i = j + 1
        elif c == "(":
            lst = []
            stack[-1].append(lst)
            stack.append(lst)
            i += 1
        elif c == ")":
            if len(stack) > 1:
                stack.pop()
            i += 1
        else:
            j = i
            depth = 0
            while j < len(s) and (s[j] not in " ()" or depth):
                if s[j] == "[":
                    depth += 1
                elif s[j] == "]":
                    depth -= 1
                j += 1
            # BODY.PEEK[HEADER.FIELDS (A B)] holds a list inside brackets.
            stack[-1].append(s[i:j])
            i = j
    return out


def parse_set(text, maxval):
    out = []
    for part in text.split(","):
        if ":" in part:
            a, b = part.split(":", 1)
            a = maxval if a == "*" else int(a)
            b = maxval if b == "*" else int(b)
            lo, hi = min(a, b), max(a, b)
            out.append((lo, hi))
        else:
            v = maxval if part == "*" else int(part)
            out.append((v, v))
    return out


def in_set(v, ranges):
    return any(lo <= v <= hi for lo, hi in ranges)


def imap_quote(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Session(socketserver.BaseRequestHandler):
    def setup(self):
        self.buf = b""
        self.selected = None
        self.readonly = False
        self.view = []  # UIDs of the selected mailbox as this session knows them
        self.authed = False
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    # I/O
    def send(self, data):
        if isinstance(data, str):
            data = data.encode()
        self.request.sendall(data)

    def line(self, text):
        self.send(text + "\r\n")

    def read_line(self):
        while b"\r\n" not in self.buf:
            chunk = self.request.recv(65536)
            if not chunk:
                raise Closed()
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def read_exact(self, n):
        while len(self.buf) < n:
            chunk = self.request.recv(65536)
            if not chunk:
                raise Closed()
            self.buf += chunk
        data, self.buf = self.buf[:n], self.buf[n:]
        return data

    def read_command(self):
        """A command line with its literals; literal text stands in quoted."""
        line = self.read_line()
        parts = []
        while True:
            m = re.search(rb"\{(\d+)(\+?)\}$", line)
            if not m:
                parts.append(line)
                break
            parts.append(line[:m.start()])
            if not m.group(2):
                self.line("+ Ready for literal data")
            data = self.read_exact(int(m.group(1)))
            parts.append(b"\x00LIT%d\x00" % len(self.literals))
            self.literals.append(data)
            line = self.read_line()
        return b"".join(parts).decode("utf-8", errors="replace")

    def handle(self):
        self.literals = []
        try:
            self.line(STATE.profile["greeting"])
            while True:
                self.literals = []
                text = self.read_command()
                if not text.strip():
                    continue
                tag, _, rest = text.partition(" ")
                self.log(tag, rest)
                with LOCK:
                    keep = self.dispatch(tag, rest)
                    write_state()
                if not keep:
                    break
        except (Closed, ConnectionError, OSError):
            pass

    def log(self, tag, rest):
        if not ARGS.log:
            return
        shown = rest
        if rest.upper().startswith("LOGIN "):
            shown = " ".join(rest.split(" ")[:2]) + " ***"
        if rest.upper().startswith("AUTHENTICATE "):
            shown = " ".join(rest.split(" ")[:2]) + " ***"
        with LOCK, open(ARGS.log, "a") as f:
            f.write(shown.replace("\x00", "") + "\n")

    # Faults
    def fault_for(self, name):
        for f in STATE.faults:
            on = f.get("on", "").upper()
            if on and on != name:
                continue
            if f.get("mailbox") and (not self.selected or self.selected.name != f["mailbox"]):
                continue
            f["seen"] += 1
            times = f.get("times", 1)
            if f["seen"] >= f.get("nth", 1) and (times < 0 or f["fired"] < times):
                f["fired"] += 1
                return f
        return None

    def play_fault(self, f, tag, name, args):
        """True when the session goes on after it."""
        kind = f["do"]
        if kind == "garbage":
            self.send(b"* 1 FETCH (UID \x00\xff)))) NIL {oops}\r\n\x01\x02garbage \xfe\r\n* ((((\r\n")
            self.line(tag + " OK done")
            return True
        if kind == "garbage-close":
            self.send(b"\x16\x03\x01 not imap at all \xff\xfe\r\n)))(((\r\n")
            return False
        if kind == "stall":
            LOCK.release()
            try:
                time.sleep(float(f.get("seconds", 3600)))
            finally:
                LOCK.acquire()
            return False
        if kind == "close-mid-literal":
            self.send(b"* 1 FETCH (UID 1 BODY[] {5000}\r\n" + b"x" * 1200)
            return False
        if kind == "huge-literal":
            self.send(b"* 1 FETCH (UID 1 BODY[] {2147483648}\r\n" + b"y" * 65536)
            LOCK.release()
            try:
                time.sleep(float(f.get("seconds", 5)))
            finally:
                LOCK.acquire()
            return False
        if kind == "throttle":
            ms = int(f.get("backoff_ms", 500))
            STATE.throttled_until = time.time() + ms / 1000.0
            self.line(tag + " NO [UNAVAILABLE] Request is throttled. Suggested Backoff Time: %d milliseconds" % ms)
            return True
        if kind == "bye":
            self.line("* BYE Server shutting down")
            return False
        if kind == "close":
            return False
        if kind == "close-after-doing":
            self.run(tag, name, args, silent_end=True)
            return False
        if kind == "flag-first-close":
            # Not carried out; meanwhile another client flags the first
            # message the command names \Deleted.
            picked = self.entries_by(args.split(" ", 1)[0], name.startswith("UID "))
            if picked:
                picked[0][1][2] = True
                write_state()
            return False
        if kind == "lose-reply":
            # Carried out, not a byte of the answer sent: a COPYUID lost.
            real = self.send
            self.send = lambda data: None
            try:
                self.run(tag, name, args, silent_end=True)
            finally:
                self.send = real
            return False
        raise ValueError("unknown fault " + kind)

    # Dispatch
    def dispatch(self, tag, rest):
        words = rest.split(" ", 2)
        name = words[0].upper()
        if name == "UID" and len(words) > 1:
            name = "UID " + words[1].upper()
            argtext = words[2] if len(words) > 2 else ""
        else:
            argtext = rest[len(words[0]) + 1:] if len(rest) > len(words[0]) else ""
        f = self.fault_for(name)
        if f:
            return self.play_fault(f, tag, name, argtext)
        if STATE.throttled_until > time.time() and name not in ("LOGOUT", "CAPABILITY"):
            left = int((STATE.throttled_until - time.time()) * 1000) + 1
            self.line(tag + " NO [UNAVAILABLE] Request is throttled. Suggested Backoff Time: %d milliseconds" % left)
            return True
        return self.run(tag, name, argtext)

    def run(self, tag, name, argtext, silent_end=False):
        handler = getattr(self, "cmd_" + name.replace(" ", "_").replace("-", "_"), None)
        if handler is None:
            self.line(tag + " BAD Unknown command")
            return True
        if not self.authed and name not in ("CAPABILITY", "LOGIN", "AUTHENTICATE", "NOOP", "LOGOUT", "ID"):
            self.line(tag + " BAD Not authenticated")
            return True
        if name in ("UID FETCH", "UID STORE", "UID COPY", "UID MOVE", "UID EXPUNGE", "UID SEARCH", "FETCH", "STORE",
                    "SEARCH", "COPY", "EXPUNGE", "CLOSE") and self.selected is None:
            self.line(tag + " BAD No mailbox selected")
            return True
        if name == "UID EXPUNGE" and not STATE.has("UIDPLUS"):
            self.line(tag + " BAD Unknown command")
            return True
        if name == "UID MOVE" and not STATE.has("MOVE"):
            self.line(tag + " BAD Unknown command")
            return True
        try:
            result = handler(tag, argtext)
        except (ValueError, IndexError, KeyError) as e:
            self.line(tag + " BAD Invalid arguments: %s" % e)
            return True
        if result is None:
            result = ("OK", "Completed")
        status, text = result[0], result[1]
        if status is None:
            return False  # LOGOUT
        if name not in ("FETCH", "STORE", "SEARCH"):
            self.sync()
        # Written before the answer: a test looks as soon as it has it.
        write_state()
        if not silent_end:
            self.line("%s %s %s" % (tag, status, text))
        return True

    def sync(self):
        """Tells this session of messages gone or come in its mailbox."""
        if self.selected is None:
            return
        now = [e[0] for e in self.selected.entries]
        live = set(now)
        for i in range(len(self.view) - 1, -1, -1):
            if self.view[i] not in live:
                self.line("* %d EXPUNGE" % (i + 1))
                del self.view[i]
        known = set(self.view)
        added = [u for u in now if u not in known]
        if added:
            self.view.extend(added)
            self.line("* %d EXISTS" % len(self.view))

    def entries_by(self, setspec, uid):
        box = self.selected
        by_uid = {e[0]: e for e in box.entries}
        view = [u for u in self.view if u in by_uid]
        if uid:
            maxval = view[-1] if view else 0
            ranges = parse_set(setspec, maxval)
            seq = {u: i + 1 for i, u in enumerate(self.view)}
            return [(seq[u], by_uid[u]) for u in view if in_set(u, ranges)]
        ranges = parse_set(setspec, len(self.view))
        out = []
        for i, u in enumerate(self.view):
            if in_set(i + 1, ranges) and u in by_uid:
                out.append((i + 1, by_uid[u]))
        return out

    # Commands
    def capabilities(self):
        return " ".join(STATE.caps + ([] if self.authed else STATE.auth))

    def cmd_CAPABILITY(self, tag, a):
        self.line("* CAPABILITY " + self.capabilities())

    def cmd_NOOP(self, tag, a):
        pass

    def cmd_ID(self, tag, a):
        self.line('* ID ("name" "%s")' % STATE.profile_name)

    def cmd_ENABLE(self, tag, a):
        self.line("* ENABLED")

    def cmd_NAMESPACE(self, tag, a):
        self.line('* NAMESPACE (("" "%s")) NIL NIL' % STATE.sep)

    def cmd_LOGOUT(self, tag, a):
        self.line("* BYE Logging out")
        self.line(tag + " OK LOGOUT completed")
        return (None, None)

    def arg(self, token):
        m = re.fullmatch("\x00LIT(\\d+)\x00", token) if isinstance(token, str) else None
        if m:
            return self.literals[int(m.group(1))].decode("utf-8", errors="replace")
        return token

    def cmd_LOGIN(self, tag, a):
        t = tokenize(a)
        if len(t) < 2:
            raise ValueError("LOGIN needs two arguments")
        if self.arg(t[0]) == STATE.user and self.arg(t[1]) == STATE.password:
            self.authed = True
            return ("OK", "[CAPABILITY %s] %s authenticated (Success)" % (" ".join(STATE.caps), STATE.user))
        time.sleep(0.05)
        return ("NO", "[AUTHENTICATIONFAILED] Invalid credentials (Failure)")

    def cmd_AUTHENTICATE(self, tag, a):
        t = tokenize(a)
        if not t or t[0].upper() != "PLAIN":
            return ("NO", "Unsupported mechanism")
        if len(t) > 1:
            resp = t[1]
        else:
            self.line("+ ")
            resp = self.read_line().decode()
        try:
            parts = base64.b64decode(resp).split(b"\x00")
        except ValueError:
            return ("BAD", "Invalid base64")
        if len(parts) == 3 and parts[1].decode() == STATE.user and parts[2].decode() == STATE.password:
            self.authed = True
            return ("OK", "[CAPABILITY %s] Success" % " ".join(STATE.caps))
        return ("NO", "[AUTHENTICATIONFAILED] Invalid credentials (Failure)")

    def status_items(self, box, items):
        vals = []
        for it in items:
            it = it.upper()
            if it == "MESSAGES":
                vals.append("MESSAGES %d" % len(box.entries))
            elif it == "UNSEEN":
                vals.append("UNSEEN %d" % sum(1 for e in box.entries if "\\Seen" not in e[1].flags))
            elif it == "UIDVALIDITY":
                vals.append("UIDVALIDITY %d" % box.uidvalidity)
            elif it == "UIDNEXT":
                vals.append("UIDNEXT %d" % box.uidnext)
            elif it == "RECENT":
                vals.append("RECENT 0")
        return "* STATUS %s (%s)" % (imap_quote(box.name), " ".join(vals))

    def list_line(self, box, special_use):
        flags = []
        if box.noselect:
            flags.append("\\Noselect")
        children = any(n.startswith(box.name + STATE.sep) for n in STATE.boxes)
        flags.append("\\HasChildren" if children else "\\HasNoChildren")
        if special_use and box.special:
            flags.append(box.special)
        return "* LIST (%s) %s %s" % (" ".join(flags), imap_quote(STATE.sep), imap_quote(box.name))

    def cmd_LIST(self, tag, a):
        t = tokenize(a)
        selection = []
        if t and isinstance(t[0], list):
            selection = [s.upper() for s in t.pop(0)]
        ref, pattern = self.arg(t[0]), self.arg(t[1])
        ret = []
        if len(t) > 2:
            if str(t[2]).upper() != "RETURN" or not STATE.has("LIST-EXTENDED"):
                return ("BAD", "Invalid arguments")
            ret = t[3] if len(t) > 3 else []
        want_special = STATE.has("SPECIAL-USE") and (
            "SPECIAL-USE" in selection or any(str(x).upper() == "SPECIAL-USE" for x in ret)) or (
            STATE.has("SPECIAL-USE") and not ret and not selection)
        status = None
        for i, x in enumerate(ret):
            if str(x).upper() == "STATUS":
                if not STATE.has("LIST-STATUS"):
                    return ("BAD", "STATUS not offered in LIST")
                status = ret[i + 1]
        rx = "^" + re.escape(ref + pattern).replace("\\*", ".*").replace("%", "[^" + re.escape(STATE.sep) + "]*") + "$"
        for name in sorted(STATE.boxes):
            if not re.match(rx, name, re.I if name.upper() == "INBOX" else 0):
                continue
            box = STATE.boxes[name]
            if "SPECIAL-USE" in selection and not box.special:
                continue
            self.line(self.list_line(box, want_special))
            if status and not box.noselect:
                self.line(self.status_items(box, status))

    def cmd_XLIST(self, tag, a):
        return self.cmd_LIST(tag, a)

    def cmd_STATUS(self, tag, a):
        t = tokenize(a)
        box = STATE.box(self.arg(t[0]))
        if box is None or box.noselect:
            return ("NO", "[NONEXISTENT] Unknown Mailbox")
        self.line(self.status_items(box, t[1]))

    def select(self, a, readonly):
        t = tokenize(a)
        box = STATE.box(self.arg(t[0]))
        self.selected = None
        self.view = []
        if box is None or box.noselect:
            return ("NO", "[NONEXISTENT] Unknown Mailbox")
        self.selected, self.readonly = box, readonly
        self.view = [e[0] for e in box.entries]
        self.line("* FLAGS (\\Answered \\Flagged \\Draft \\Deleted \\Seen $NotPhishing $Phishing)")
        self.line("* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Draft \\Deleted \\Seen \\*)] Flags permitted.")
        self.line("* OK [UIDVALIDITY %d] UIDs valid." % box.uidvalidity)
        self.line("* %d EXISTS" % len(box.entries))
        self.line("* 0 RECENT")
        self.line("* OK [UIDNEXT %d] Predicted next UID." % box.uidnext)
        return ("OK", "[READ-ONLY] %s selected. (Success)" % box.name if readonly else
                "[READ-WRITE] %s selected. (Success)" % box.name)

    def cmd_SELECT(self, tag, a):
        return self.select(a, False)

    def cmd_EXAMINE(self, tag, a):
        return self.select(a, True)

    def cmd_UNSELECT(self, tag, a):
        self.selected, self.view = None, []

    def cmd_CLOSE(self, tag, a):
        if not self.readonly:
            self.expunge(lambda e: True)
        self.selected, self.view = None, []

    def cmd_CREATE(self, tag, a):
        t = tokenize(a)
        name = self.arg(t[0]).rstrip(STATE.sep)
        if STATE.box(name):
            return ("NO", "[ALREADYEXISTS] Duplicate folder name %s (Failure)" % name)
        STATE.boxes[name] = Mailbox(name)

    def cmd_DELETE(self, tag, a):
        t = tokenize(a)
        name = self.arg(t[0])
        box = STATE.box(name)
        if box is None or box.name == "INBOX":
            return ("NO", "[NONEXISTENT] Unknown Mailbox")
        if box.special and STATE.gmail:
            return ("NO", "[CANNOT] Cannot delete system folder")
        if self.selected is box:
            self.selected, self.view = None, []
        # Gmail: deleting a label leaves its messages in All Mail.
        del STATE.boxes[box.name]

    def fetch_items(self, spec):
        t = tokenize(spec)
        items = t[0] if t and isinstance(t[0], list) else t
        out = []
        for it in items:
            if isinstance(it, list):
                continue
            out.append(it)
        return out

    def render(self, seq, entry, items, uid_cmd):
        uid, msg, deleted = entry
        parts = []
        names = [i.upper() for i in items]
        if uid_cmd and "UID" not in names:
            names.insert(0, "UID")
        set_seen = False
        for it in names:
            if it == "UID":
                parts.append(b"UID %d" % uid)
            elif it == "FLAGS":
                pass  # added last, after a BODY[] may have set \Seen
            elif it == "INTERNALDATE":
                parts.append(b'INTERNALDATE "%s"' % msg.date.encode())
            elif it == "RFC822.SIZE":
                parts.append(b"RFC822.SIZE %d" % len(msg.raw))
            elif it == "BODYSTRUCTURE" or it == "BODY":
                parts.append(b"BODYSTRUCTURE " + msg.bodystructure().encode())
            elif it == "X-GM-MSGID" and STATE.gmail:
                parts.append(b"X-GM-MSGID %d" % msg.gm_id)
            elif it == "X-GM-LABELS" and STATE.gmail:
                labels = [imap_quote(b.name) for b in STATE.boxes.values()
                          if b.find(msg) and b.name not in ("[Gmail]/All Mail",)]
                parts.append(("X-GM-LABELS (%s)" % " ".join(labels)).encode())
            elif it.startswith("BODY") or it.startswith("RFC822"):
                peek = ".PEEK" in it
                section = it[it.find("[") + 1:it.rfind("]")] if "[" in it else ""
                if it == "RFC822.HEADER":
                    data, label = msg.header_block(), "RFC822.HEADER"
                elif it == "RFC822":
                    data, label, peek = msg.raw, "RFC822", False
                elif section.startswith("HEADER.FIELDS"):
                    fields = re.findall(r"[A-Za-z0-9-]+", section[len("HEADER.FIELDS"):])
                    negate = section.startswith("HEADER.FIELDS.NOT")
                    if negate:
                        fields = fields[1:] if fields and fields[0].upper() == "NOT" else fields
                    data = msg.header_fields(fields, negate)
                    label = "BODY[%s]" % section
                elif section == "HEADER":
                    data, label = msg.header_block(), "BODY[HEADER]"
                elif section in ("", "TEXT"):
                    data = msg.raw if section == "" else msg.raw[len(msg.header_block()) + 2:]
                    label = "BODY[%s]" % section
                else:
                    data, label = b"", "BODY[%s]" % section
                partial = re.search(r"<(\d+)\.(\d+)>$", it)
                if partial:
                    start, count = int(partial.group(1)), int(partial.group(2))
                    data = data[start:start + count]
                    label += "<%d>" % start
                if not peek and not self.readonly:
                    set_seen = True
                parts.append(label.encode() + b" {%d}\r\n" % len(data) + data)
        if set_seen and "\\Seen" not in msg.flags:
            msg.flags.add("\\Seen")
            if "FLAGS" not in names:
                names.append("FLAGS")
        if "FLAGS" in names:
            flags = sorted(msg.flags | ({"\\Deleted"} if deleted else set()))
            parts.append(("FLAGS (%s)" % " ".join(flags)).encode())
        self.send(b"* %d FETCH (" % seq + b" ".join(parts) + b")\r\n")

    def fetch(self, a, uid_cmd):
        setspec, _, spec = a.partition(" ")
        items = self.fetch_items(spec)
        macros = {"ALL": ["FLAGS", "INTERNALDATE", "RFC822.SIZE"], "FAST": ["FLAGS", "INTERNALDATE", "RFC822.SIZE"],
                  "FULL": ["FLAGS", "INTERNALDATE", "RFC822.SIZE", "BODYSTRUCTURE"]}
        if len(items) == 1 and items[0].upper() in macros:
            items = macros[items[0].upper()]
        for seq, entry in self.entries_by(setspec, uid_cmd):
            self.render(seq, entry, items, uid_cmd)

    def cmd_FETCH(self, tag, a):
        self.fetch(a, False)

    def cmd_UID_FETCH(self, tag, a):
        self.fetch(a, True)

    def store(self, a, uid_cmd):
        setspec, _, rest = a.partition(" ")
        t = tokenize(rest)
        op = t[0].upper()
        flags = t[1] if len(t) > 1 and isinstance(t[1], list) else [x for x in t[1:]]
        if self.readonly:
            return ("NO", "Mailbox is read-only")
        silent = op.endswith(".SILENT")
        op = op.replace(".SILENT", "")
        for seq, entry in self.entries_by(setspec, uid_cmd):
            msg = entry[1]
            system = set(f for f in flags if f.lower() != "\\deleted")
            deleted = any(f.lower() == "\\deleted" for f in flags)
            if op == "+FLAGS":
                msg.flags |= system
                entry[2] = entry[2] or deleted
            elif op == "-FLAGS":
                msg.flags -= system
                entry[2] = entry[2] and not deleted
            elif op == "FLAGS":
                msg.flags = set(system)
                entry[2] = deleted
            else:
                raise ValueError("bad STORE")
            if not silent:
                fl = sorted(msg.flags | ({"\\Deleted"} if entry[2] else set()))
                self.line("* %d FETCH (%sFLAGS (%s))" % (seq, "UID %d " % entry[0] if uid_cmd else "", " ".join(fl)))

    def cmd_STORE(self, tag, a):
        return self.store(a, False)

    def cmd_UID_STORE(self, tag, a):
        return self.store(a, True)

    def copy(self, a, uid_cmd, move):
        setspec, _, rest = a.partition(" ")
        t = tokenize(rest)
        dest = STATE.box(self.arg(t[0]))
        if dest is None or dest.noselect:
            return ("NO", "[TRYCREATE] Unknown folder")
        picked = self.entries_by(setspec, uid_cmd)
        src_uids, dst_uids = [], []
        for seq, entry in picked:
            src_uids.append(entry[0])
            dst_uids.append(STATE.copy_into(entry[1], dest))
        code = ""
        if STATE.has("UIDPLUS") and src_uids:
            code = "[COPYUID %d %s %s] " % (dest.uidvalidity, ",".join(map(str, src_uids)), ",".join(map(str, dst_uids)))
        if move:
            if code:
                self.line("* OK " + code + "Moved")
            for seq, entry in picked:
                if entry in self.selected.entries:
                    if STATE.gmail and (dest.name == "[Gmail]/Trash" or self.selected.name == "[Gmail]/All Mail"):
                        # To Trash: copy_into took it out of every label
                        # already; out of All Mail: a label was added, the
                        # message stays in All Mail.
                        continue
                    STATE.expunge_entry(self.selected, entry)
            return ("OK", "Done")
        return ("OK", code + "(Success)")

    def cmd_COPY(self, tag, a):
        return self.copy(a, False, False)

    def cmd_UID_COPY(self, tag, a):
        return self.copy(a, True, False)

    def cmd_MOVE(self, tag, a):
        return self.copy(a, False, True)

    def cmd_UID_MOVE(self, tag, a):
        return self.copy(a, True, True)

    def expunge(self, pick):
        if self.readonly:
            return ("NO", "Mailbox is read-only")
        for entry in [e for e in self.selected.entries if e[2] and pick(e)]:
            STATE.expunge_entry(self.selected, entry)

    def cmd_EXPUNGE(self, tag, a):
        return self.expunge(lambda e: True)

    def cmd_UID_EXPUNGE(self, tag, a):
        maxval = max([e[0] for e in self.selected.entries] or [0])
        ranges = parse_set(a.strip(), maxval)
        return self.expunge(lambda e: in_set(e[0], ranges))

    def search(self, a, uid_cmd):
        # A parenthesised group is an AND of its keys, as at the top level.
        def flat(items):
            for x in items:
                if isinstance(x, list):
                    yield from flat(x)
                else:
                    yield x
        t = list(flat(tokenize(a)))
        by_uid = {e[0]: e for e in self.selected.entries}
        cands = [(i + 1, by_uid[u]) for i, u in enumerate(self.view) if u in by_uid]
        i = 0
        while i < len(t):
            key = str(t[i]).upper()
            if key == "ALL":
                i += 1
            elif key == "HEADER":
                field, value = self.arg(t[i + 1]).upper(), self.arg(t[i + 2])
                cands = [c for c in cands if value.lower() in c[1][1].header_fields([field]).decode(
                    errors="replace").lower()]
                i += 3
            elif key == "UID":
                ranges = parse_set(t[i + 1], max(by_uid or [0]))
                cands = [c for c in cands if in_set(c[1][0], ranges)]
                i += 2
            elif key == "DELETED":
                cands = [c for c in cands if c[1][2]]
                i += 1
            elif key == "UNDELETED":
                cands = [c for c in cands if not c[1][2]]
                i += 1
            elif key == "X-GM-MSGID" and STATE.gmail:
                cands = [c for c in cands if c[1][1].gm_id == int(t[i + 1])]
                i += 2
            elif re.fullmatch(r"[0-9:*,]+", key):
                ranges = parse_set(key, len(self.view))
                cands = [c for c in cands if in_set(c[0], ranges)]
                i += 1
            else:
                return ("BAD", "Unsupported search key " + key)
        nums = [str(c[1][0] if uid_cmd else c[0]) for c in cands]
        self.line("* SEARCH" + ("".join(" " + n for n in nums)))

    def cmd_SEARCH(self, tag, a):
        return self.search(a, False)

    def cmd_UID_SEARCH(self, tag, a):
        return self.search(a, True)

    def cmd_APPEND(self, tag, a):
        t = tokenize(a)
        box = STATE.box(self.arg(t[0]))
        if box is None:
            return ("NO", "[TRYCREATE] Unknown folder")
        flags = t[1] if len(t) > 2 and isinstance(t[1], list) else []
        data = self.arg(t[-1])
        msg = Message({"raw": data, "flags": flags})
        mid = re.search(r"(?im)^Message-ID:\s*(<[^>]*>)", data)
        msg.mid = mid.group(1) if mid else "-"
        msg.parts = [("text", "plain", data)]
        uid = box.add(msg)
        if STATE.gmail and box.name not in ("[Gmail]/Trash", "[Gmail]/Spam", "[Gmail]/All Mail"):
            STATE.all_mail().add(msg)
        return ("OK", "[APPENDUID %d %d] (Success)" % (box.uidvalidity, uid))


def write_state():
    if not ARGS.state:
        return
    tmp = ARGS.state + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(STATE.dump()) + "\n")
    os.replace(tmp, ARGS.state)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global STATE, ARGS
    p = argparse.ArgumentParser()
    p.add_argument("--script", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--state")
    p.add_argument("--log")
    ARGS = p.parse_args()
    with open(ARGS.script) as f:
        STATE = World(json.load(f))
    write_state()
    server = Server(("127.0.0.1", ARGS.port), Session)
    signal.signal(signal.SIGTERM, lambda *a: os._exit(0))
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
