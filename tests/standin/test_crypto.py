"""The stand-in's ciphers against the openssl command, which the launcher's library matches."""

import tempfile
import unittest

from openssl_tool import RsaKeyPair, openssl
from standin import crypto

KEY = bytes.fromhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
IV = bytes.fromhex("000102030405060708090a0b0c0d0e0f")


class AesTest(unittest.TestCase):
    def test_block_matches_the_published_vector(self):
        cipher = crypto.Aes256(bytes(range(32)))
        block = bytes.fromhex("00112233445566778899aabbccddeeff")
        self.assertEqual(cipher.encrypt_block(block).hex(), "8ea2b7ca516745bfeafc49904b496089")
        self.assertEqual(cipher.decrypt_block(cipher.encrypt_block(block)), block)

    def test_cbc_with_padding_matches_openssl_both_ways(self):
        for length in (0, 1, 15, 16, 17, 100, 1000):
            with self.subTest(length=length):
                plaintext = bytes((7 * i + length) % 256 for i in range(length))
                reference = openssl("enc", "-aes-256-cbc", "-K", KEY.hex(), "-iv", IV.hex(), data=plaintext)
                self.assertEqual(crypto.aes_cbc_encrypt(KEY, IV, plaintext), reference)
                self.assertEqual(crypto.aes_cbc_decrypt(KEY, IV, reference), plaintext)

    def test_decrypt_refuses_what_openssl_would_refuse(self):
        good = crypto.aes_cbc_encrypt(KEY, IV, b"payload")
        wrong_key = bytes(32)
        for name, ciphertext, key in (("empty", b"", KEY), ("partial block", good[:-1], KEY),
                                      ("wrong key", good, wrong_key)):
            with self.subTest(name):
                with self.assertRaises(crypto.CipherError):
                    crypto.aes_cbc_decrypt(key, IV, ciphertext)

    def test_keys_take_the_96_digit_form_and_refuse_others(self):
        keys = crypto.Keys()
        with self.assertRaises(crypto.CipherError):
            keys.encrypt(2, b"x")
        keys.set_aes(KEY.hex() + IV.hex())
        self.assertEqual(keys.encrypt(2, b"x"), crypto.aes_cbc_encrypt(KEY, IV, b"x"))
        for bad in (KEY.hex(), KEY.hex() + IV.hex() + "00", "zz" * 48):
            with self.assertRaises(crypto.CipherError):
                keys.set_aes(bad)


class RsaTest(unittest.TestCase):
    def test_blocks_carry_a_length_byte_and_at_most_254_bytes(self):
        with tempfile.TemporaryDirectory() as folder:
            key = RsaKeyPair(folder)
            plaintext = bytes(i % 251 for i in range(300))
            blocks = crypto.rsa_encrypt_blocks(key.modulus, key.private_exponent, plaintext)
            self.assertEqual(len(blocks), 512)
            decrypted = [key.public_decrypt(blocks[offset:offset + 256]) for offset in (0, 256)]
        self.assertEqual([(block[0], block[1]) for block in decrypted], [(0, 254), (0, 46)])
        self.assertEqual(b"".join(block[2:2 + block[1]] for block in decrypted), plaintext)


if __name__ == "__main__":
    unittest.main()
