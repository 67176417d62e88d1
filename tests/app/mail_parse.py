"""Prints what a mail client would read from an .eml file, as JSON: the header names, the
decoded subject and addresses, the text body and each attachment's name, type, size and SHA-256.
Also whether every header line is plain ASCII (nothing raw from the user)."""

import email
import email.policy
import hashlib
import json
import sys

raw = open(sys.argv[1], "rb").read()
message = email.message_from_bytes(raw, policy=email.policy.default)
head = raw.split(b"\r\n\r\n", 1)[0]
result = {
    "headers": [name for name in message.keys()],
    "subject": str(message["subject"]),
    "to": str(message["to"] or ""),
    "cc": str(message["cc"] or ""),
    "from": str(message["from"] or ""),
    "ascii_head": all(b < 128 for b in head),
    "bare_line_ends": head.replace(b"\r\n", b"").count(b"\n") + head.replace(b"\r\n", b"").count(b"\r"),
    "defects": len(message.defects),
    "body": "",
    "attachments": [],
}
for part in message.walk():
    if part.is_multipart():
        continue
    if part.get_content_disposition() == "attachment":
        data = part.get_payload(decode=True)
        result["attachments"].append({
            "filename": part.get_filename(),
            "type": part.get_content_type(),
            "size": len(data),
            "sha256": hashlib.sha256(data).hexdigest(),
        })
    elif part.get_content_type() == "text/plain":
        result["body"] = part.get_content().replace("\r\n", "\n")
print(json.dumps(result))
