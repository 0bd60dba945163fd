#!/usr/bin/python3
"""A TCP proxy for FTP that delays every byte by a fixed time in each direction.

    delay_proxy.py UPSTREAM_HOST UPSTREAM_PORT DELAY_MS LOG_FILE

Listens on 127.0.0.1 at a free port and prints "PORT <n>" once it is ready. Each control
connection is passed to the upstream server; passive replies (227 PASV, 229 EPSV) are
rewritten so that the data connection goes through a listener of the proxy too, with the
same delay. Bytes keep their order; an end of stream (half close) is delayed like data.
LOG_FILE gets one line per command the client sends ("C <connection> <verb>") and one per
data connection ("D <connection>"), so that a caller can count them.
"""
import asyncio
import collections
import re
import sys

UP_HOST, UP_PORT = sys.argv[1], int(sys.argv[2])
DELAY = int(sys.argv[3]) / 1000.0
log = open(sys.argv[4], "a", buffering=1)


async def delayed_pipe(reader, writer, transform=None):
    """Copies reader to writer, each chunk DELAY after it was read; transform(chunk) may
    rewrite complete lines (awaitable, returns bytes)."""
    loop = asyncio.get_running_loop()
    queue = collections.deque()
    ready = asyncio.Event()

    async def pump_in():
        try:
            while True:
                data = await reader.read(65536)
                if data and transform:
                    data = await transform(data)
                queue.append((loop.time() + DELAY, data))
                ready.set()
                if not data:
                    return
        except (ConnectionError, OSError):
            queue.append((loop.time() + DELAY, b""))
            ready.set()

    async def pump_out():
        try:
            while True:
                while not queue:
                    ready.clear()
                    await ready.wait()
                due, data = queue.popleft()
                wait = due - loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass

    await asyncio.gather(pump_in(), pump_out())


async def join(client_r, client_w, server_r, server_w, up_transform=None, down_transform=None):
    try:
        await asyncio.gather(delayed_pipe(client_r, server_w, up_transform),
                             delayed_pipe(server_r, client_w, down_transform))
    finally:
        for w in (client_w, server_w):
            try:
                w.close()
            except Exception:
                pass


class LineSplitter:
    """Hands over complete lines only (the rest waits for the next chunk)."""

    def __init__(self, on_line):
        self.rest = b""
        self.on_line = on_line

    async def __call__(self, data):
        self.rest += data
        out = b""
        while b"\n" in self.rest:
            line, self.rest = self.rest.split(b"\n", 1)
            out += await self.on_line(line + b"\n")
        return out


connections = 0


async def data_listener(conn_id, host, port):
    """A one-shot listener that passes one data connection on to host:port."""
    done = asyncio.get_running_loop().create_future()

    async def accepted(client_r, client_w):
        log.write(f"D {conn_id}\n")
        try:
            server_r, server_w = await asyncio.open_connection(host, port)
        except OSError:
            client_w.close()
            return
        server.close()
        await join(client_r, client_w, server_r, server_w)

    server = await asyncio.start_server(accepted, "127.0.0.1", 0)
    return server.sockets[0].getsockname()[1]


async def control(client_r, client_w):
    global connections
    connections += 1
    conn_id = connections
    server_r, server_w = await asyncio.open_connection(UP_HOST, UP_PORT)

    async def command(line):
        verb = line.split(b" ", 1)[0].strip().upper().decode("latin-1")
        log.write(f"C {conn_id} {verb}\n")
        return line

    async def reply(line):
        text = line.decode("latin-1")
        m = re.match(r"227 .*?(\d+),(\d+),(\d+),(\d+),(\d+),(\d+)", text)
        if m:
            host = ".".join(m.group(i) for i in range(1, 5))
            port = int(m.group(5)) * 256 + int(m.group(6))
            mine = await data_listener(conn_id, host, port)
            return f"227 Entering Passive Mode (127,0,0,1,{mine // 256},{mine % 256}).\r\n".encode()
        m = re.match(r"229 .*\(\|\|\|(\d+)\|\)", text)
        if m:
            mine = await data_listener(conn_id, UP_HOST, int(m.group(1)))
            return f"229 Entering Extended Passive Mode (|||{mine}|).\r\n".encode()
        return line

    await join(client_r, client_w, server_r, server_w, LineSplitter(command), LineSplitter(reply))


async def main():
    server = await asyncio.start_server(control, "127.0.0.1", 0)
    print(f"PORT {server.sockets[0].getsockname()[1]}", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
