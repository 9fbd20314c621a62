"""The openssl command as the tests' independent reference for the stand-in's ciphers."""

import os
import re
import subprocess


def openssl(*arguments, data=b""):
    done = subprocess.run(["openssl", *arguments], input=data, capture_output=True)
    if done.returncode:
        raise AssertionError("openssl %s failed: %s" % (" ".join(arguments), done.stderr.decode(errors="replace")))
    return done.stdout


class RsaKeyPair:
    """A fresh 2048-bit key in folder, with its modulus and private exponent as numbers."""

    def __init__(self, folder):
        self.private_pem = os.path.join(folder, "private.pem")
        self.public_pem = os.path.join(folder, "public.pem")
        openssl("genrsa", "-out", self.private_pem, "2048")
        openssl("rsa", "-in", self.private_pem, "-pubout", "-out", self.public_pem)
        text = openssl("rsa", "-in", self.private_pem, "-noout", "-text").decode()
        self.modulus = self._number(text, "modulus")
        self.private_exponent = self._number(text, "privateExponent")

    @staticmethod
    def _number(text, label):
        match = re.search(r"^%s:\s*\n((?:\s+[0-9a-f:]+\n)+)" % label, text, re.MULTILINE)
        return int(re.sub(r"[\s:]", "", match.group(1)), 16)

    def public_decrypt(self, block):
        """The launcher's operation: the raw public-key operation without padding."""
        return openssl("pkeyutl", "-verifyrecover", "-pubin", "-inkey", self.public_pem,
                       "-pkeyopt", "rsa_padding_mode:none", data=block)
