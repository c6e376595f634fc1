"""A local web server for the HTTP client tests.

Listens on 127.0.0.1 at an ephemeral port, prints the port on the first line
of its output and serves until it is killed. Every path is one behaviour the
tests look at.
"""

import gzip
import http.server
import socketserver
import sys
import time

DATA = bytes((i * 7 + i // 251) % 256 for i in range(20000))
TEXT = b"".join(b"line %d of the gzip body\n" % i for i in range(3000))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, status=200, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def send_chunks(self, chunks, headers=()):
        self.send_response(200)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for chunk in chunks:
            # Lower-case hexadecimal with an extension, as servers may send.
            self.wfile.write(b"%x;ext=1\r\n%s\r\n" % (len(chunk), chunk))
        self.wfile.write(b"0\r\n\r\n")

    def do_GET(self):
        path = self.path
        port = self.server.server_address[1]
        if path.startswith("/echo"):
            # The request line as it arrived, the headers as they were named.
            lines = b"".join(b"%s: %s\r\n" % (k.encode(), v.encode()) for k, v in self.headers.items())
            self.send_body(self.raw_requestline + lines + b"\r\n")
        elif path == "/data":
            ranged = self.headers.get("Range")
            if ranged:
                start = int(ranged.split("=")[1].rstrip("-"))
                body = DATA[start:]
                self.send_body(body, 206, [("Content-Range", "bytes %d-%d/%d" % (start, len(DATA) - 1, len(DATA)))])
            else:
                self.send_body(DATA)
        elif path == "/chunked":
            self.send_chunks([b"alpha", b"beta-beta", b"gamma!" * 300])
        elif path == "/redirect-absolute":
            self.send_body(b"moved", 302, [("Location", "http://localhost:%d/data" % port)])
        elif path == "/dir/redirect-relative":
            self.send_body(b"moved", 302, [("Location", "../data")])
        elif path == "/redirect-to-no-length":
            # The redirect's own length must not carry over to the next response.
            self.send_body(b"moved", 302, [("Location", "/no-length")])
        elif path.startswith("/hop/"):
            left = int(path[5:])
            target = "/data" if left == 0 else "/hop/%d" % (left - 1)
            self.send_body(b"", 301, [("Location", target)])
        elif path == "/to-https":
            self.send_body(b"", 302, [("Location", "https://localhost:%d/data" % port)])
        elif path == "/missing":
            self.send_body(b"<html><body>Not Found</body></html>", 404)
        elif path == "/gzip" or path == "/gzip-chunked" or path.startswith("/gzip-bad"):
            body = bytearray(gzip.compress(TEXT))
            if path == "/gzip-bad-length":
                body[-1] ^= 0x01
            if path == "/gzip-bad-crc":
                body[-8] ^= 0x01
            headers = [("Content-Encoding", "gzip")]
            if path == "/gzip-chunked":
                self.send_chunks([bytes(body[i:i + 700]) for i in range(0, len(body), 700)], headers)
            else:
                self.send_body(bytes(body), 200, headers)
        elif path == "/no-length":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"a body without a length")
            self.close_connection = True
        elif path == "/bad-chunk":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"5\r\nabcde\r\nfffffffffffffffffff\r\n")
        elif path == "/stall-headers":
            time.sleep(20)
        elif path == "/stall-body":
            self.send_response(200)
            self.send_header("Content-Length", "5000")
            self.end_headers()
            self.wfile.write(DATA[:100])
            self.wfile.flush()
            time.sleep(20)
        else:
            self.send_body(b"unknown path", 404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
