"""Delays every TCP connection of a network namespace by a fixed time each
way, where the kernel has no netem: iptables redirects every connection made
in the namespace to this relay, which finds where it was going
(SO_ORIGINAL_DST), connects there itself (its own connections marked so that
they pass), and passes the bytes on in both directions, each piece held back
for the delay. Connections open at once; every exchange on them then costs
the round trip, as on a slow link. FTP's data connections, active or
passive, go through it like any other.

    delaying_relay.py PORT DELAY_MS
"""

import asyncio
import socket
import struct
import sys

SO_ORIGINAL_DST = 80
MARK = 1


async def pass_on(reader, writer, delay):
    loop = asyncio.get_running_loop()
    pieces = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await pieces.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    delivering = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            pieces.put_nowait((loop.time() + delay, data))
            if not data:
                break
        await delivering
    except (ConnectionError, OSError):
        delivering.cancel()
        writer.transport.abort()


async def relay(client_reader, client_writer, delay):
    client = client_writer.get_extra_info("socket")
    original = client.getsockopt(socket.SOL_IP, SO_ORIGINAL_DST, 16)
    port, address = struct.unpack("!2xH4s8x", original)
    onward = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    onward.setsockopt(socket.SOL_SOCKET, socket.SO_MARK, MARK)
    onward.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    onward.setblocking(False)
    try:
        await asyncio.get_running_loop().sock_connect(onward, (socket.inet_ntoa(address), port))
    except OSError:
        client_writer.transport.abort()
        onward.close()
        return
    server_reader, server_writer = await asyncio.open_connection(sock=onward)
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    await asyncio.gather(pass_on(client_reader, server_writer, delay),
                         pass_on(server_reader, client_writer, delay))
    client_writer.close()
    server_writer.close()


async def main():
    port, delay = int(sys.argv[1]), int(sys.argv[2]) / 1000
    server = await asyncio.start_server(lambda r, w: relay(r, w, delay), "127.0.0.1", port, backlog=1024)
    print("listening", flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
