"""A small static file server for the editor page: resources/editor at the root, and fonts/<file>
from the npm font packages as the archive's font list names them. Binds to a free loopback port."""
import http.server
import os
import threading
from urllib.parse import unquote, urlsplit

EDITOR = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
FONT_PACKAGES = os.path.join(os.path.dirname(EDITOR), 'node_modules', '@fontsource')


def font_files():
    files = {}
    with open(os.path.join(EDITOR, 'fonts.txt'), encoding='utf-8') as listing:
        for line in listing:
            line = line.strip()
            if line and not line.startswith('#'):
                files[os.path.basename(line)] = os.path.join(FONT_PACKAGES, line)
    return files


class Handler(http.server.SimpleHTTPRequestHandler):
    fonts = {}

    def translate_path(self, path):
        path = unquote(urlsplit(path).path)
        if path.startswith('/fonts/'):
            return self.fonts.get(path[len('/fonts/'):], os.path.join(EDITOR, 'missing'))
        full = os.path.realpath(os.path.join(EDITOR, path.lstrip('/')))
        return full if full.startswith(EDITOR + os.sep) or full == EDITOR else os.path.join(EDITOR, 'missing')

    def log_message(self, *args):
        pass


def serve():
    """Starts the server on a thread; returns (base URL, server)."""
    Handler.fonts = font_files()
    Handler.extensions_map = {**Handler.extensions_map, '.js': 'text/javascript', '.woff2': 'font/woff2'}
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return f'http://127.0.0.1:{server.server_address[1]}/', server
