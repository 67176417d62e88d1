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
