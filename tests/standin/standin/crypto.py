"""AES-256-CBC with PKCS#7 padding and raw RSA private-key blocks, in plain Python.

The launcher encrypts request bodies with AES-256-CBC and reads replies flagged as
encrypted either with AES (flag 2) or block by block with the platform's RSA public
key (flag 1); the stand-in needs the other side of both.
"""

import threading


def _xtime(a):
    a <<= 1
    return (a ^ 0x11B) if a & 0x100 else a


def _gmul(a, b):
    product = 0
    while b:
        if b & 1:
            product ^= a
        a = _xtime(a)
        b >>= 1
    return product


def _make_sbox():
    inverse = [0] * 256
    for a in range(1, 256):
        for b in range(1, 256):
            if _gmul(a, b) == 1:
                inverse[a] = b
                break
    sbox = []
    for a in range(256):
        x = inverse[a]
        s = x
        for shift in range(1, 5):
            s ^= ((x << shift) | (x >> (8 - shift))) & 0xFF
        sbox.append(s ^ 0x63)
    return sbox


_SBOX = _make_sbox()
_INV_SBOX = [0] * 256
for _i, _s in enumerate(_SBOX):
    _INV_SBOX[_s] = _i
_MUL = {k: [_gmul(a, k) for a in range(256)] for k in (2, 3, 9, 11, 13, 14)}
# Byte i of the state moves to position _SHIFT[i] when rows are shifted (column-major state).
# ShiftRows on the column-major state: output byte i comes from input byte _SHIFT[i].
_SHIFT = [(i + 4 * (i % 4)) % 16 for i in range(16)]


class Aes256:
    """One AES-256 key; encrypts and decrypts single 16-byte blocks."""

    ROUNDS = 14

    def __init__(self, key):
        if len(key) != 32:
            raise ValueError("AES-256 needs a 32-byte key")
        words = [list(key[i:i + 4]) for i in range(0, 32, 4)]
        rcon = 1
        for i in range(8, 4 * (self.ROUNDS + 1)):
            word = list(words[i - 1])
            if i % 8 == 0:
                word = [_SBOX[b] for b in word[1:] + word[:1]]
                word[0] ^= rcon
                rcon = _xtime(rcon)
            elif i % 8 == 4:
                word = [_SBOX[b] for b in word]
            words.append([a ^ b for a, b in zip(words[i - 8], word)])
        self._round_keys = [sum(words[4 * r:4 * r + 4], []) for r in range(self.ROUNDS + 1)]

    def encrypt_block(self, block):
        state = [a ^ b for a, b in zip(block, self._round_keys[0])]
        m2, m3 = _MUL[2], _MUL[3]
        for r in range(1, self.ROUNDS + 1):
            shifted = [_SBOX[state[j]] for j in _SHIFT]
            if r != self.ROUNDS:
                mixed = []
                for c in range(0, 16, 4):
                    a0, a1, a2, a3 = shifted[c:c + 4]
                    mixed += [m2[a0] ^ m3[a1] ^ a2 ^ a3, a0 ^ m2[a1] ^ m3[a2] ^ a3,
                              a0 ^ a1 ^ m2[a2] ^ m3[a3], m3[a0] ^ a1 ^ a2 ^ m2[a3]]
                shifted = mixed
            state = [a ^ b for a, b in zip(shifted, self._round_keys[r])]
        return bytes(state)

    def decrypt_block(self, block):
        state = [a ^ b for a, b in zip(block, self._round_keys[self.ROUNDS])]
        m9, m11, m13, m14 = _MUL[9], _MUL[11], _MUL[13], _MUL[14]
        for r in range(self.ROUNDS - 1, -1, -1):
            unshifted = [0] * 16
            for i, j in enumerate(_SHIFT):
                unshifted[j] = _INV_SBOX[state[i]]
            state = [a ^ b for a, b in zip(unshifted, self._round_keys[r])]
            if r != 0:
                mixed = []
                for c in range(0, 16, 4):
                    a0, a1, a2, a3 = state[c:c + 4]
                    mixed += [m14[a0] ^ m11[a1] ^ m13[a2] ^ m9[a3], m9[a0] ^ m14[a1] ^ m11[a2] ^ m13[a3],
                              m13[a0] ^ m9[a1] ^ m14[a2] ^ m11[a3], m11[a0] ^ m13[a1] ^ m9[a2] ^ m14[a3]]
                state = mixed
        return bytes(state)


class CipherError(ValueError):
    pass


def aes_cbc_encrypt(key, iv, plaintext):
    cipher = Aes256(key)
    pad = 16 - len(plaintext) % 16
    data = plaintext + bytes([pad]) * pad
    out = bytearray()
    previous = iv
    for i in range(0, len(data), 16):
        previous = cipher.encrypt_block(bytes(a ^ b for a, b in zip(data[i:i + 16], previous)))
        out += previous
    return bytes(out)


def aes_cbc_decrypt(key, iv, ciphertext):
    """Raises CipherError unless the text is whole blocks ending in valid PKCS#7 padding."""
    if not ciphertext or len(ciphertext) % 16:
        raise CipherError("the ciphertext is %d bytes, not a whole number of AES blocks" % len(ciphertext))
    cipher = Aes256(key)
    out = bytearray()
    previous = iv
    for i in range(0, len(ciphertext), 16):
        block = ciphertext[i:i + 16]
        out += bytes(a ^ b for a, b in zip(cipher.decrypt_block(block), previous))
        previous = block
    pad = out[-1]
    if not 1 <= pad <= 16 or out[-pad:] != bytes([pad]) * pad:
        raise CipherError("the padding is not valid PKCS#7 (wrong key or IV?)")
    return bytes(out[:-pad])


def rsa_encrypt_blocks(modulus, private_exponent, plaintext):
    """The blocks that the launcher's public-key operation turns back into the plaintext.

    Each block is as long as the modulus: a zero byte, the payload length, the payload
    and zero filling, raised to the private exponent.
    """
    size = (modulus.bit_length() + 7) // 8
    chunk = min(size - 2, 255)
    if chunk < 1:
        raise CipherError("the RSA modulus is too small")
    out = bytearray()
    for i in range(0, len(plaintext), chunk):
        payload = plaintext[i:i + chunk]
        block = bytes([0, len(payload)]) + payload + bytes(size - 2 - len(payload))
        out += pow(int.from_bytes(block, "big"), private_exponent, modulus).to_bytes(size, "big")
    return bytes(out)


def _hex_bytes(text, digits, what):
    if not isinstance(text, str) or len(text) != digits:
        raise CipherError("%s must be %d hexadecimal digits" % (what, digits))
    try:
        return bytes.fromhex(text)
    except ValueError:
        raise CipherError("%s must be %d hexadecimal digits" % (what, digits)) from None


def _hex_number(text, what):
    if not isinstance(text, str) or not text:
        raise CipherError("%s must be hexadecimal digits" % what)
    try:
        return int(text, 16)
    except ValueError:
        raise CipherError("%s must be hexadecimal digits" % what) from None


class Keys:
    """The platform's keys as the stand-in holds them; shared by its services.

    The AES key is given in the listener registration's form: 96 hexadecimal digits,
    64 of key then 32 of IV.
    """

    def __init__(self):
        self._lock = threading.Lock()
        self._aes = None
        self._rsa = None

    def set_aes(self, hex_key_iv):
        if hex_key_iv is None:
            aes = None
        else:
            raw = _hex_bytes(hex_key_iv, 96, "aesKey")
            aes = (raw[:32], raw[32:])
        with self._lock:
            self._aes = aes

    def set_rsa(self, hex_modulus, hex_private_exponent):
        if hex_modulus is None and hex_private_exponent is None:
            rsa = None
        else:
            rsa = (_hex_number(hex_modulus, "rsaModulus"), _hex_number(hex_private_exponent, "rsaPrivateExponent"))
        with self._lock:
            self._rsa = rsa

    def reset(self):
        with self._lock:
            self._aes = None
            self._rsa = None

    def aes(self):
        with self._lock:
            if self._aes is None:
                raise CipherError("the stand-in has no AES key (POST /_standin/keys)")
            return self._aes

    def encrypt(self, mode, plaintext):
        """The reply body for the launcher's decrypt mode: 1 RSA blocks, 2 AES."""
        if mode == 2:
            key, iv = self.aes()
            return aes_cbc_encrypt(key, iv, plaintext)
        with self._lock:
            rsa = self._rsa
        if rsa is None:
            raise CipherError("the stand-in has no RSA private key (POST /_standin/keys)")
        return rsa_encrypt_blocks(rsa[0], rsa[1], plaintext)

    def decrypt_request(self, ciphertext):
        key, iv = self.aes()
        return aes_cbc_decrypt(key, iv, ciphertext)
