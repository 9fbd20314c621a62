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


class CertificateAuthority:
    """A fresh certificate authority in folder that signs server certificates (P-256 keys, two days)."""

    def __init__(self, folder, name="Test CA"):
        self.folder = folder
        self.key = os.path.join(folder, "%s.key" % name.replace(" ", "-"))
        self.certificate = os.path.join(folder, "%s.pem" % name.replace(" ", "-"))
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", self.key)
        openssl("req", "-x509", "-key", self.key, "-out", self.certificate, "-days", "2", "-subj", "/CN=" + name)

    def server(self, name, alt_names):
        """The certificate and key files of a server called name, valid for alt_names ("IP:..", "DNS:..")."""
        key = os.path.join(self.folder, name + ".key")
        certificate = os.path.join(self.folder, name + ".pem")
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key)
        openssl("req", "-x509", "-CA", self.certificate, "-CAkey", self.key, "-key", key, "-out", certificate,
                "-days", "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + ",".join(alt_names),
                "-addext", "basicConstraints=critical,CA:FALSE")
        return certificate, key
