#!/usr/bin/env python3
"""A release feed and its downloads over https on 127.0.0.1, for the self-update's tests.

feed_server.py --cert CERT --key KEY --files FOLDER --port-file FILE
serves on a free port and writes the port to FILE once it listens. Routes (first match wins):
  /feed?tag=T&asset=A...  a latest-release document with tag_name T and one
                          browser_download_url per A (a bare name means /files/A here)
  /files/NAME             FOLDER/NAME, streamed
  /missing                404
  /big                    a 9 MiB body
  /chunked                a chunked body without a length
  /headers                the request's User-Agent and Accept lines
  /redirect-https/REST    302 to https://127.0.0.1:PORT/REST
  /redirect-http/REST     302 to http://127.0.0.1:PORT/REST
  /loop                   302 to itself
  /cut                    says 1000 bytes, sends 500, closes
  /too-long/NAME          says 2 GiB (a .sig NAME: a 64-byte body), sends 100 bytes, closes
  /huge-length            says a length of 23 digits, sends 3 bytes, closes
"""
import argparse
import http.server
import json
import os
import shutil
import ssl
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def base(self):
        return "https://127.0.0.1:%d" % self.server.server_port

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def feed(self, rest, query):
        assets = [a if "://" in a else self.base() + "/files/" + a for a in query.get("asset", [])]
        doc = {"tag_name": query.get("tag", [""])[0], "name": "release",
               "assets": [{"name": a.rsplit("/", 1)[-1], "size": 0, "browser_download_url": a} for a in assets]}
        self.answer(200, json.dumps(doc, indent=1).encode(), [("Content-Type", "application/json")])

    def files(self, rest, query):
        path = os.path.join(self.server.files, rest)
        if "/" in rest or not os.path.isfile(path):
            return self.answer(404)
        self.send_response(200)
        self.send_header("Content-Length", str(os.path.getsize(path)))
        self.end_headers()
        with open(path, "rb") as f:
            shutil.copyfileobj(f, self.wfile, 1 << 20)

    def missing(self, rest, query):
        self.answer(404, b"not here")

    def big(self, rest, query):
        self.answer(200, b"x" * (9 * 1024 * 1024))

    def chunked(self, rest, query):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for piece in (b"hello ", b"chunked"):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        self.wfile.write(b"0\r\n\r\n")

    def headers_seen(self, rest, query):
        text = "User-Agent: %s\nAccept: %s\n" % (self.headers.get("User-Agent"), self.headers.get("Accept"))
        self.answer(200, text.encode())

    def redirect_https(self, rest, query):
        self.answer(302, headers=[("Location", self.base() + "/" + rest)])

    def redirect_http(self, rest, query):
        self.answer(302, headers=[("Location", "http://127.0.0.1:%d/%s" % (self.server.server_port, rest))])

    def loop(self, rest, query):
        self.answer(302, headers=[("Location", self.base() + "/loop")])

    def cut_off(self, declared, sent):
        self.send_response(200)
        self.send_header("Content-Length", str(declared))
        self.end_headers()
        self.wfile.write(b"y" * sent)
        self.wfile.flush()
        self.close_connection = True

    def cut(self, rest, query):
        self.cut_off(1000, 500)

    def too_long(self, rest, query):
        if rest.endswith(".sig"):
            return self.answer(200, b"\0" * 64)
        self.cut_off(2 << 30, 100)

    def huge_length(self, rest, query):
        self.cut_off("9" * 23, 3)

    ROUTES = [("/feed", feed), ("/files/", files), ("/missing", missing), ("/big", big), ("/chunked", chunked),
              ("/headers", headers_seen), ("/redirect-https/", redirect_https), ("/redirect-http/", redirect_http),
              ("/loop", loop), ("/cut", cut), ("/too-long/", too_long),
              ("/huge-length", huge_length)]

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        for prefix, handler in self.ROUTES:
            if url.path == prefix or (prefix.endswith("/") and url.path.startswith(prefix)):
                return handler(self, url.path[len(prefix):], query)
        self.answer(404)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--cert", "--key", "--files", "--port-file"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.files = args.files
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_port))
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
