# SPDX-License-Identifier: MIT
"""A real Radicale CardDAV server for the sync tests: 127.0.0.1, a free port, plain htpasswd
users, its storage in a temporary folder. It is stopped when the test ends, whatever happens,
and it dies with the test process if that is killed."""
import base64
import ctypes
import http.client
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import time
import urllib.parse

RADICALE = shutil.which("radicale", path="/usr/bin:/usr/local/bin:" + os.environ.get("PATH", ""))

_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Radicale:
    def __init__(self, users=None, tls=False):
        self.users = users or {"ann": "secret"}
        self.tls = tls
        self.folder = tempfile.mkdtemp(prefix="varnolet-radicale-")
        self.storage = os.path.join(self.folder, "storage")
        self.log = os.path.join(self.folder, "radicale.log")
        self.process = None
        self.port = None
        self.ca_file = None

    # -- starting and stopping

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        with open(os.path.join(self.folder, "users"), "w") as f:
            for user, password in self.users.items():
                f.write(f"{user}:{password}\n")
        tls = ""
        if self.tls:
            key = os.path.join(self.folder, "key.pem")
            self.ca_file = os.path.join(self.folder, "cert.pem")
            subprocess.run(
                ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                 "-out", self.ca_file, "-days", "2", "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
                check=True, capture_output=True)
            tls = f"ssl = True\ncertificate = {self.ca_file}\nkey = {key}\n"
        for attempt in range(5):
            self.port = _free_port()
            config = os.path.join(self.folder, "config")
            with open(config, "w") as f:
                f.write(f"""[server]
hosts = 127.0.0.1:{self.port}
{tls}
[auth]
type = htpasswd
htpasswd_filename = {os.path.join(self.folder, "users")}
htpasswd_encryption = plain
delay = 0
[storage]
filesystem_folder = {self.storage}
[logging]
level = info
""")
            log = open(self.log, "ab")
            self.process = subprocess.Popen(
                [RADICALE, "--config", config], stdout=log, stderr=log,
                stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
            log.close()
            if self._wait_ready():
                return
            self._kill()
        raise RuntimeError("Radicale did not start: " + open(self.log).read()[-2000:])

    def _wait_ready(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.5):
                    return True
            except OSError:
                time.sleep(0.05)
        return False

    def _kill(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def stop(self):
        self._kill()
        shutil.rmtree(self.folder, ignore_errors=True)

    # -- talking to it

    @property
    def url(self):
        return f"{'https' if self.tls else 'http'}://127.0.0.1:{self.port}/"

    def request(self, method, path, body=None, headers=None, user="ann"):
        if self.tls:
            context = ssl.create_default_context(cafile=self.ca_file)
            connection = http.client.HTTPSConnection("127.0.0.1", self.port, context=context,
                                                     timeout=30)
        else:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        all_headers = dict(headers or {})
        if user:
            token = base64.b64encode(f"{user}:{self.users[user]}".encode()).decode()
            all_headers["Authorization"] = "Basic " + token
        if isinstance(body, str):
            body = body.encode()
        connection.request(method, path, body=body, headers=all_headers)
        response = connection.getresponse()
        data = response.read()
        connection.close()
        return response.status, dict(response.getheaders()), data.decode("utf-8", "replace")

    def make_book(self, name, display=None, user="ann"):
        display = display or name
        body = ('<?xml version="1.0"?><mkcol xmlns="DAV:" '
                'xmlns:C="urn:ietf:params:xml:ns:carddav"><set><prop><resourcetype>'
                f'<collection/><C:addressbook/></resourcetype><displayname>{display}'
                '</displayname></prop></set></mkcol>')
        status, _, text = self.request("MKCOL", f"/{user}/{name}/", body, user=user)
        if status != 201:
            raise RuntimeError(f"MKCOL {name}: {status} {text}")
        return f"{self.url}{user}/{name}/"

    def put(self, path, card, user="ann", headers=None):
        status, answer, _ = self.request(
            "PUT", path, card, {"Content-Type": "text/vcard", **(headers or {})}, user=user)
        return status, answer.get("ETag")

    def get(self, path, user="ann"):
        return self.request("GET", path, user=user)

    def delete(self, path, user="ann"):
        return self.request("DELETE", path, user=user)[0]

    def book_folder(self, book, user="ann"):
        return os.path.join(self.storage, "collection-root", user, book)

    def stored_cards(self, book, user="ann"):
        """The cards as Radicale keeps them on disk: file name -> text."""
        folder = self.book_folder(book, user)
        if not os.path.isdir(folder):
            return {}
        cards = {}
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if name.startswith(".") or not os.path.isfile(path):
                continue
            with open(path, encoding="utf-8", newline="") as f:
                cards[name] = f.read()
        return cards

    def sync_token(self, book, user="ann"):
        body = ('<?xml version="1.0"?><propfind xmlns="DAV:"><prop><sync-token/></prop>'
                '</propfind>')
        _, _, text = self.request("PROPFIND", f"/{user}/{book}/", body, {"Depth": "0"},
                                  user=user)
        start = text.find("<sync-token>")
        if start < 0:
            return None
        return text[start + len("<sync-token>"):text.find("</sync-token>")]

    def log_position(self):
        return os.path.getsize(self.log)

    def requests_since(self, position):
        """(method, path) of every request Radicale logged after `position`."""
        with open(self.log, "rb") as f:
            f.seek(position)
            text = f.read().decode("utf-8", "replace")
        found = []
        for line in text.splitlines():
            marker = line.find("] [INFO] ")
            if marker < 0 or " request for '" not in line:
                continue
            words = line[marker + 9:]
            method = words.split(" ", 1)[0]
            path = urllib.parse.unquote(words.split("'")[1])
            found.append((method, path))
        return found


class Proxy:
    """A proxy in front of a Radicale. With `refuse_report` it answers every REPORT with 501,
    as a server without RFC 6578 would; `rewrite` may change the text of every answer; the
    methods in `precondition_failed` are answered 412, as when another client changed the
    card since it was listed."""

    def __init__(self, server, refuse_report=False, rewrite=None, precondition_failed=()):
        import http.server
        import threading

        upstream = server

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_any(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else None
                if self.command in precondition_failed:
                    self.send_response(412)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if self.command == "REPORT" and refuse_report:
                    self.send_response(501)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                connection = http.client.HTTPConnection("127.0.0.1", upstream.port, timeout=30)
                headers = {k: v for k, v in self.headers.items()
                           if k.lower() not in ("host", "content-length", "connection")}
                connection.request(self.command, self.path, body=body, headers=headers)
                answer = connection.getresponse()
                data = answer.read()
                if rewrite:
                    data = rewrite(data.decode("utf-8", "replace")).encode()
                self.send_response(answer.status)
                for key, value in answer.getheaders():
                    if key.lower() not in ("content-length", "connection", "transfer-encoding",
                                           "date", "server"):
                        self.send_header(key, value)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)
                connection.close()

            do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = do_MKCOL = handle_any
            do_OPTIONS = do_HEAD = handle_any

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}/"
