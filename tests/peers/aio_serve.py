"""What the aiohttp fakes share: an application served on a port it prints on its first line.

    run(app, host, port, context, keepalive=75)
                                    serves until killed; port 0 takes a free one; context is an
                                    ssl.SSLContext for HTTPS or None for plain HTTP; a connection
                                    idle for keepalive seconds is closed (aiohttp's own 75 s
                                    unless the device's is known)
    tls_context(cert, key)          a server context with that certificate chain
"""
import asyncio
import ssl

from aiohttp import web


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def run(app, host, port, context, keepalive=75.0):
    async def serve():
        runner = web.AppRunner(app, access_log=None, keepalive_timeout=keepalive)
        await runner.setup()
        site = web.TCPSite(runner, host, port, ssl_context=context)
        await site.start()
        print(site._server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Event().wait()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass
    return 0
