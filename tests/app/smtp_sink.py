"""An SMTP handler for aiosmtpd that keeps each message as N.eml (and its envelope recipients
as N.rcpt) in a folder, or refuses every message with 550 when started with "reject"."""

import os


class Sink:
    def __init__(self, folder, mode="accept"):
        self.folder = folder
        self.mode = mode
        self.count = 0

    @classmethod
    def from_cli(cls, parser, *args):
        return cls(*args)

    async def handle_DATA(self, server, session, envelope):
        if self.mode == "reject":
            return "550 5.7.1 Relaying denied for this sender"
        self.count += 1
        path = os.path.join(self.folder, "%d.eml" % self.count)
        with open(path + ".part", "wb") as out:
            out.write(envelope.original_content or envelope.content)
        with open(os.path.join(self.folder, "%d.rcpt" % self.count), "w") as out:
            out.write("\n".join(envelope.rcpt_tos))
        os.rename(path + ".part", path)
        return "250 2.0.0 Kept"


# Run as a script: the same sink behind a server that requires a login (over plain SMTP, as
# the server is on 127.0.0.1): smtp_sink.py PORT FOLDER USER PASSWORD.
if __name__ == "__main__":
    import signal
    import sys

    from aiosmtpd.controller import Controller
    from aiosmtpd.smtp import AuthResult, LoginPassword

    port, folder, user, password = sys.argv[1:5]

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user.encode()
              and auth_data.password == password.encode())
        return AuthResult(success=ok, handled=False)

    controller = Controller(Sink(folder), hostname="127.0.0.1", port=int(port),
                            authenticator=authenticator, auth_required=True,
                            auth_require_tls=False)
    controller.start()
    signal.sigwait([signal.SIGTERM, signal.SIGINT])
    controller.stop()
