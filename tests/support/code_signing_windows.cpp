// Authenticode signatures for test images (the Windows build), with OpenSSL: the image's
// digest in a SpcIndirectDataContent, signed as PKCS #7 SignedData and appended as the
// image's certificate table, as signing tools do.
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/support/code_signing.h"

namespace orvane::test {
namespace {

constexpr const char* kIndirectData = "1.3.6.1.4.1.311.2.1.4";  // SPC_INDIRECT_DATA_OBJID
constexpr const char* kPeImageData = "1.3.6.1.4.1.311.2.1.15";  // SPC_PE_IMAGE_DATAOBJ

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("code signing: " + what); }

std::string read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(std::string("cannot read ") + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// DER: a tag with its body.
Bytes tlv(std::uint8_t tag, const Bytes& body) {
  Bytes out{tag};
  const std::size_t n = body.size();
  // Below 128 the length is one byte. From 128 on, the first byte is 0x80 plus the number of
  // length bytes, which follow highest first: a body of 300 bytes (0x012C) gets 82 01 2C.
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    Bytes length;
    for (std::size_t v = n; v != 0; v >>= 8) length.insert(length.begin(), static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The result carries its own tag and length, so it goes into joined() without tlv().
Bytes oid(const char* text) {
  ASN1_OBJECT* object = OBJ_txt2obj(text, 1);
  if (!object) fail(std::string("no object ") + text);
  unsigned char* der = nullptr;
  const int size = i2d_ASN1_OBJECT(object, &der);
  Bytes out(der, der + size);
  OPENSSL_free(der);
  ASN1_OBJECT_free(object);
  return out;
}

std::uint32_t u32(const Bytes& b, std::size_t at) {
  if (at + 4 > b.size()) fail("the image is cut short");
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// SpcIndirectDataContent for a PE image with this SHA-256: the image data (no flags, the
// obsolete file link) and the digest.
Bytes indirect_data_content(const Bytes& digest) {
  Bytes obsolete;
  // The text is UTF-16 with the high byte first, so each of the 14 characters becomes a zero byte
  // and itself, 28 bytes in all.
  for (char c : std::string("<<<Obsolete>>>")) obsolete.insert(obsolete.end(), {0, static_cast<std::uint8_t>(c)});
  // 03 01 00 is a bit string with no bits, the flags. The nested tags A0, A2 and 80 choose the
  // link, its file form and a Unicode string in it.
  const Bytes image_data = tlv(0x30, joined({{0x03, 0x01, 0x00}, tlv(0xA0, tlv(0xA2, tlv(0x80, obsolete)))}));
  const Bytes algorithm = tlv(0x30, joined({oid("2.16.840.1.101.3.4.2.1"), {0x05, 0x00}}));
  return tlv(0x30, joined({tlv(0x30, joined({oid(kPeImageData), image_data})),
                           tlv(0x30, joined({algorithm, tlv(0x04, digest)}))}));
}

struct Authority {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
};

// Loads key and certificate at the first call and keeps them until the process ends. A failed load
// throws out of the initialiser, so the next call tries again.
const Authority& authority() {
  static const Authority ca = [] {
    Authority a;
    const std::string key = read_text(ORVANE_TEST_SIGNING_CA_KEY);
    const std::string certificate = read_text(ORVANE_TEST_SIGNING_CA_CERT);
    // OpenSSL reads these buffers in place, so both strings must outlive their BIOs.
    BIO* k = BIO_new_mem_buf(key.data(), static_cast<int>(key.size()));
    BIO* c = BIO_new_mem_buf(certificate.data(), static_cast<int>(certificate.size()));
    a.key = PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr);
    a.certificate = PEM_read_bio_X509(c, nullptr, nullptr, nullptr);
    BIO_free(k);
    BIO_free(c);
    if (!a.key || !a.certificate) fail("the test certificate authority cannot be read");
    return a;
  }();
  return ca;
}

// Must run before X509_sign, whose signature covers the extensions. X509_add_ext stores a copy, so
// the one made here is freed.
void add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, authority().certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension || !X509_add_ext(certificate, extension, -1)) fail("cannot add an extension");
  X509_EXTENSION_free(extension);
}

struct Signer {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
};

// A code-signing certificate for the subject, issued by the authority.
Signer make_signer(const platform::SignerSubject& subject) {
  Signer s;
  s.key = EVP_RSA_gen(2048);
  s.certificate = X509_new();
  if (!s.key || !s.certificate) fail("cannot make a key");
  X509_set_version(s.certificate, 2);
  std::uint8_t serial[8];
  RAND_bytes(serial, sizeof serial);
  // Without the top bit the number needs at most eight bytes in DER, with no zero byte in front to
  // keep it positive.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(s.certificate));
  BN_free(number);
  // Starting a day ago leaves room for a clock that runs behind. The 3650 days ahead are
  // 315,360,000 seconds, within a 32-bit long.
  X509_gmtime_adj(X509_getm_notBefore(s.certificate), -86400);
  X509_gmtime_adj(X509_getm_notAfter(s.certificate), 3650L * 86400);
  X509_set_pubkey(s.certificate, s.key);
  X509_NAME* name = X509_get_subject_name(s.certificate);
  const auto add_name = [&](const char* field, const std::optional<std::string>& value) {
    if (value) {
      X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value->c_str()),
                                 -1, -1, 0);
    }
  };
  add_name("CN", subject.common_name);
  add_name("O", subject.organization);
  X509_set_issuer_name(s.certificate, X509_get_subject_name(authority().certificate));
  add_extension(s.certificate, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(s.certificate, NID_key_usage, "critical,digitalSignature");
  add_extension(s.certificate, NID_ext_key_usage, "codeSigning");
  if (!X509_sign(s.certificate, authority().key, EVP_sha256())) fail("cannot issue a certificate");
  return s;
}

// Keeps one signer per pair of names. The lock is held while a signer is made, so two threads
// cannot make the same one twice. The returned reference survives later insertions, since map
// nodes do not move.
const Signer& signer_for(const platform::SignerSubject& subject) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, std::string>, Signer> signers;
  // An absent name is keyed as the byte 0x01, apart from an empty one.
  const auto key = std::make_pair(subject.common_name.value_or("\x01"), subject.organization.value_or("\x01"));
  std::lock_guard lock(mutex);
  auto found = signers.find(key);
  if (found == signers.end()) found = signers.emplace(key, make_signer(subject)).first;
  return found->second;
}

// PKCS #7 SignedData over the content, as Authenticode has it: the content's type is
// SPC_INDIRECT_DATA and the signed message digest covers its DER without the outer tag and
// length.
Bytes signed_data(const Bytes& content, const Signer& signer) {
  PKCS7* p7 = PKCS7_new();
  PKCS7_set_type(p7, NID_pkcs7_signed);
  PKCS7_SIGNER_INFO* info = PKCS7_add_signature(p7, signer.certificate, signer.key, EVP_sha256());
  if (!info) fail("cannot add the signer");
  // With signed attributes present, the signature covers them rather than the content directly;
  // PKCS7_dataFinal adds the content's digest as one of them.
  PKCS7_add_signed_attribute(info, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_txt2obj(kIndirectData, 1));
  PKCS7_add_certificate(p7, signer.certificate);
  PKCS7_add_certificate(p7, authority().certificate);
  // The content is plain data while the bytes are hashed; the real one replaces it below, once the
  // signature is made.
  PKCS7_content_new(p7, NID_pkcs7_data);

  // Skips the tag and first length byte, then any further length bytes. With a 32-byte digest the
  // content is 106 bytes and starts 30 68, so header stays 2 and 104 bytes are hashed; a start of
  // 30 81 would make it 3.
  std::size_t header = 2;
  if (content[1] & 0x80) header += content[1] & 0x7F;
  BIO* bio = PKCS7_dataInit(p7, nullptr);
  if (!bio) fail("cannot start the signature");
  BIO_write(bio, content.data() + header, static_cast<int>(content.size() - header));
  (void)BIO_flush(bio);
  if (!PKCS7_dataFinal(p7, bio)) fail("cannot sign");
  BIO_free_all(bio);

  // The full DER goes in here, outer tag and length included. The setters take over the objects
  // passed to them, so PKCS7_free releases these too.
  PKCS7* inner = PKCS7_new();
  inner->type = OBJ_txt2obj(kIndirectData, 1);
  inner->d.other = ASN1_TYPE_new();
  ASN1_STRING* sequence = ASN1_STRING_new();
  ASN1_STRING_set(sequence, content.data(), static_cast<int>(content.size()));
  ASN1_TYPE_set(inner->d.other, V_ASN1_SEQUENCE, sequence);
  if (!PKCS7_set_content(p7, inner)) fail("cannot set the signed content");

  unsigned char* der = nullptr;
  const int size = i2d_PKCS7(p7, &der);
  if (size <= 0) fail("cannot encode the signature");
  Bytes out(der, der + size);
  OPENSSL_free(der);
  PKCS7_free(p7);
  return out;
}

}  // namespace

std::vector<std::uint8_t> authenticode_signed(std::vector<std::uint8_t> image, const platform::SignerSubject& subject) {
  const std::size_t pe = u32(image, 0x3C);
  if (pe + 24 > image.size() || std::memcmp(image.data() + pe, "PE\0\0", 4) != 0) fail("no PE image");
  const std::size_t optional = pe + 24;
  const std::uint16_t magic = static_cast<std::uint16_t>(image[optional] | image[optional + 1] << 8);
  if (magic != 0x10B && magic != 0x20B) fail("no PE optional header");
  const std::size_t checksum = optional + 64;
  // The directories start later in PE32+ (0x20B), while the checksum is at 64 in both forms. Entry
  // 4, at eight bytes an entry, is the certificate table: with pe at 128 in a PE32+ image,
  // checksum is 216, directories 264 and certificates 296.
  const std::size_t directories = optional + (magic == 0x20B ? 112 : 96);
  const std::size_t certificates = directories + 4 * 8;
  // The count of directory entries is the four bytes before them; it must exceed 4 for entry 4 to
  // exist.
  if (u32(image, directories - 4) <= 4 || certificates + 8 > image.size()) fail("no certificate table entry");
  if (u32(image, certificates) != 0 || u32(image, certificates + 4) != 0) fail("the image is signed already");

  // The table follows the image at an 8-byte boundary; the padding is part of the digest.
  image.resize((image.size() + 7) / 8 * 8, 0);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
  // The digest leaves out the checksum and the table's directory entry, which is filled in only
  // after signing. With those at 216 and 296 it takes bytes 0 to 215, 220 to 295 and 304 to the
  // end.
  EVP_DigestUpdate(md, image.data(), checksum);
  EVP_DigestUpdate(md, image.data() + checksum + 4, certificates - checksum - 4);
  EVP_DigestUpdate(md, image.data() + certificates + 8, image.size() - certificates - 8);
  Bytes digest(32);
  unsigned int length = 0;
  EVP_DigestFinal_ex(md, digest.data(), &length);
  EVP_MD_CTX_free(md);

  Bytes signature = signed_data(indirect_data_content(digest), signer_for(subject));
  signature.resize((signature.size() + 7) / 8 * 8, 0);
  // WIN_CERTIFICATE: length, revision 2.0, type PKCS_SIGNED_DATA.
  const std::uint32_t table = static_cast<std::uint32_t>(image.size());
  const std::uint32_t size = static_cast<std::uint32_t>(8 + signature.size());
  image.resize(image.size() + 8);
  put_u32(image, table, size);
  put_u32(image, table + 4, 0x00020200);
  image.insert(image.end(), signature.begin(), signature.end());
  // Unlike the other directories, this one holds a file offset, not an address in the loaded
  // image.
  put_u32(image, certificates, table);
  put_u32(image, certificates + 4, size);
  return image;
}

// This is the path of the file that authority() reads, not the PEM text itself.
const char* test_signing_authority() { return ORVANE_TEST_SIGNING_CA_CERT; }

// The machine goes unused, as the signature travels in the image. The image grows, so a size or
// hash of it must be taken after this call.
void sign_image(const platform::Machine&, std::vector<std::uint8_t>& image, const platform::SignerSubject& subject) {
  image = authenticode_signed(std::move(image), subject);
}

}  // namespace orvane::test
