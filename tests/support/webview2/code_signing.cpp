/*
 * Signs a PE image in memory by building the DER structures by hand and leaving keys, certificates
 * and raw signatures to OpenSSL. authenticode_signed hashes the image, wraps that digest in the
 * indirect data, hashes this again into the signed attributes, signs those with the leaf key and
 * appends the finished PKCS #7 block to the image. Each call issues a fresh leaf certificate under
 * the root read from the key files. The small helpers return whole encodings as byte vectors, so
 * nested structures read as nested calls, and failures that are checked end in an exception from
 * fail.
 */
#include "tests/support/webview2/code_signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace orvane::test::webview2 {

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("Authenticode signing: " + what); }

// DER: a tag and its content.
Bytes tlv(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const std::size_t n = content.size();
  // Below 128 the length is a single byte. Otherwise a byte 0x80 plus the count of length bytes
  // comes first, then the length in big-endian order: 300 bytes of content give 82 01 2C.
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    Bytes length;
    for (std::size_t v = n; v != 0; v >>= 8) length.insert(length.begin(), static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }
Bytes set_of(std::vector<Bytes> parts) {
  // The parts must be complete encodings, since they are compared byte by byte from their tags on.
  std::sort(parts.begin(), parts.end());  // DER orders a SET OF by its encodings
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return tlv(0x31, all);
}

Bytes oid(const char* dotted) {
  ASN1_OBJECT* object = OBJ_txt2obj(dotted, 1);
  if (object == nullptr) fail(std::string("bad object id ") + dotted);
  // The first call only measures. The second writes through at, which OpenSSL moves past the
  // output, so it has to be a separate pointer from out.data().
  const int n = i2d_ASN1_OBJECT(object, nullptr);
  Bytes out(static_cast<std::size_t>(n));
  unsigned char* at = out.data();
  i2d_ASN1_OBJECT(object, &at);
  ASN1_OBJECT_free(object);
  return out;
}

const Bytes kNull{0x05, 0x00};
const char* const kSha256 = "2.16.840.1.101.3.4.2.1";
const char* const kIndirectData = "1.3.6.1.4.1.311.2.1.4";  // SPC_INDIRECT_DATA_OBJID

Bytes sha256(const std::uint8_t* data, std::size_t size) {
  Bytes out(32);
  unsigned int n = 0;
  if (EVP_Digest(data, size, out.data(), &n, EVP_sha256(), nullptr) != 1) fail("SHA-256");
  return out;
}

// The free function is a template argument, so the deleter holds no state and a unique_ptr can be
// made from the raw pointer alone.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;

Key read_key(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) fail("cannot open " + path.string());
  // The file is closed before the result is checked, so a file without a key does not leave it
  // open when fail throws.
  Key key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  if (!key) fail("no private key in " + path.string());
  return key;
}

Certificate read_certificate(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) fail("cannot open " + path.string());
  Certificate certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  if (!certificate) fail("no certificate in " + path.string());
  return certificate;
}

// Encodes an OpenSSL object in the same two passes as oid: measure, then write. Encode is the i2d
// function that belongs to T.
template <class T, int (*Encode)(const T*, unsigned char**)>
Bytes der(const T* value) {
  const int n = Encode(value, nullptr);
  if (n <= 0) fail("DER encoding");
  Bytes out(static_cast<std::size_t>(n));
  unsigned char* at = out.data();
  Encode(value, &at);
  return out;
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  // The context names both certificates because the key identifier extensions are worked out from
  // them: "hash" from the subject's key, "keyid" from the issuer.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) fail("extension " + std::string(value));
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A code-signing certificate of the subject, issued by the root.
Certificate signer_certificate(X509* root, EVP_PKEY* root_key, EVP_PKEY* leaf_key,
                               const std::optional<std::string>& common_name,
                               const std::optional<std::string>& organization) {
  Certificate certificate(X509_new());
  X509* c = certificate.get();
  // X.509 counts versions from zero, so 2 means version 3, which extensions require.
  X509_set_version(c, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the serial fits in 16 content bytes; a set bit would make DER put a
  // zero byte in front to keep the number positive.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c));
  BN_free(number);
  // Starting a day in the past keeps the certificate valid on a clock that runs up to a day
  // behind.
  X509_gmtime_adj(X509_getm_notBefore(c), -24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 3650L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(c);
  const auto text = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); };
  // The length -1 makes OpenSSL measure the text up to its terminating NUL. An absent part adds no
  // entry, so with both absent the subject is an empty name.
  if (organization) X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, text(*organization), -1, -1, 0);
  if (common_name) X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, text(*common_name), -1, -1, 0);
  X509_set_issuer_name(c, X509_get_subject_name(root));
  // The key must be in place before the extensions, as the subject key identifier is a hash of it.
  X509_set_pubkey(c, leaf_key);
  add_extension(c, root, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(c, root, NID_key_usage, "critical,digitalSignature");
  add_extension(c, root, NID_ext_key_usage, "codeSigning");
  add_extension(c, root, NID_subject_key_identifier, "hash");
  add_extension(c, root, NID_authority_key_identifier, "keyid");
  // Signing comes last because the signature covers all the fields and extensions set above.
  if (X509_sign(c, root_key, EVP_sha256()) == 0) fail("certificate signature");
  return certificate;
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
  if (at + 4 > b.size()) fail("the image ends inside its headers");
  // The top byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by
  // 24 would not fit a signed int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// Little-endian, like get32. It overwrites and does not grow b, so the four bytes from at must
// already exist.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// The root certificate macro decides for all three paths, so a build that defines it must define
// the two key macros as well.
std::optional<CodeSigningKeys> build_code_signing_keys() {
#ifdef ORVANE_CODE_SIGNING_ROOT_CERT
  return CodeSigningKeys{ORVANE_CODE_SIGNING_ROOT_CERT, ORVANE_CODE_SIGNING_ROOT_KEY, ORVANE_CODE_SIGNING_LEAF_KEY};
#else
  return std::nullopt;
#endif
}

std::vector<std::uint8_t> authenticode_signed(std::vector<std::uint8_t> image, const CodeSigningKeys& keys,
                                              const std::optional<std::string>& common_name,
                                              const std::optional<std::string>& organization,
                                              bool with_certificate) {
  // The PE fields the signature leaves out of its digest: the checksum and the certificate
  // table's directory entry.
  if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') fail("not a PE image");
  const std::size_t pe = get32(image, 0x3C);
  // The optional header follows the 4-byte PE signature and the 20-byte file header. With pe at
  // 0x80 it starts at 0x98 and the checksum is at 0xD8; in a PE32+ image (magic 0x20B) the
  // directories start at 0x108 and the certificate entry is at 0x128.
  const std::size_t optional_header = pe + 24;
  if (optional_header + 2 > image.size()) fail("the image ends inside its headers");
  const std::uint16_t magic = static_cast<std::uint16_t>(image[optional_header] | image[optional_header + 1] << 8);
  const std::size_t checksum = optional_header + 64;
  const std::size_t directories = optional_header + (magic == 0x20B ? 112 : 96);
  // The count of directory entries sits just before the first one. The certificate table has index
  // 4, so at least five are needed.
  if (get32(image, directories - 4) < 5) fail("the image has no certificate table entry");
  const std::size_t certificate_entry = directories + 4 * 8;
  if (get32(image, certificate_entry) != 0) fail("the image is signed already");
  // Padding comes before hashing, so the added zeros are part of the digest: 1001 bytes become
  // 1008.
  image.resize((image.size() + 7) / 8 * 8, 0);  // the table starts on an 8-byte boundary

  Bytes digest;
  {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    // Three ranges are hashed, skipping the 4 checksum bytes and the 8 bytes of the directory
    // entry. That entry is filled in after signing, so hashing it would make the digest wrong.
    EVP_DigestUpdate(context, image.data(), checksum);
    EVP_DigestUpdate(context, image.data() + checksum + 4, certificate_entry - checksum - 4);
    EVP_DigestUpdate(context, image.data() + certificate_entry + 8, image.size() - certificate_entry - 8);
    digest.resize(32);
    unsigned int n = 0;
    EVP_DigestFinal_ex(context, digest.data(), &n);
    EVP_MD_CTX_free(context);
  }

  // SpcIndirectDataContent: SpcPeImageData (no flags, the obsolete file link) and the digest.
  Bytes obsolete;
  // The text is stored as big-endian UTF-16, so each ASCII character gets a zero byte in front.
  for (char c : std::string("<<<Obsolete>>>")) obsolete.insert(obsolete.end(), {0, static_cast<std::uint8_t>(c)});
  // The single zero in the bit string counts its unused bits, which leaves the flags empty. The
  // nested context tags select the file form of the link and its Unicode text.
  const Bytes pe_image_data = seq({tlv(0x03, {0x00}), tlv(0xA0, tlv(0xA2, tlv(0x80, obsolete)))});
  const Bytes indirect = seq({seq({oid("1.3.6.1.4.1.311.2.1.15"), pe_image_data}),
                              seq({seq({oid(kSha256), kNull}), tlv(0x04, digest)})});
  // The message digest covers the content's value, without its own tag and length.
  const std::size_t header = indirect[1] < 0x80 ? 2 : 2 + (indirect[1] & 0x7F);
  const Bytes content_digest = sha256(indirect.data() + header, indirect.size() - header);

  Key root_key = read_key(keys.root_key);
  Key leaf_key = read_key(keys.leaf_key);
  Certificate root = read_certificate(keys.root_certificate);
  Certificate leaf = signer_certificate(root.get(), root_key.get(), leaf_key.get(), common_name, organization);

  std::vector<Bytes> attributes{
      seq({oid("1.2.840.113549.1.9.3"), set_of({oid(kIndirectData)})}),                    // content type
      seq({oid("1.2.840.113549.1.9.4"), set_of({tlv(0x04, content_digest)})}),              // message digest
      seq({oid("1.3.6.1.4.1.311.2.1.12"), set_of({seq({})})}),                              // SpcSpOpusInfo
      seq({oid("1.3.6.1.4.1.311.2.1.11"), set_of({seq({oid("1.3.6.1.4.1.311.2.1.21")})})}),  // individual
  };
  // set_of sorts the attributes, so their order in the list above has no effect. The signature is
  // made over this form, with the SET tag 0x31.
  Bytes signed_attributes = set_of(attributes);
  Bytes signature;
  {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t n = 0;
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, leaf_key.get()) != 1 ||
        EVP_DigestSign(context, nullptr, &n, signed_attributes.data(), signed_attributes.size()) != 1) {
      fail("signature");
    }
    // The first size is an upper bound; the second call sets n to the real length and the buffer
    // is cut to it.
    signature.resize(n);
    EVP_DigestSign(context, signature.data(), &n, signed_attributes.data(), signed_attributes.size());
    signature.resize(n);
    EVP_MD_CTX_free(context);
  }
  // Only the tag changes, and only after signing: a verifier puts 0x31 back before it checks the
  // signature.
  signed_attributes[0] = 0xA0;  // stored as [0] IMPLICIT

  // Names the signer certificate by issuer and serial number, so the reference is present even
  // when the certificates are left out.
  const Bytes issuer_and_serial =
      seq({der<X509_NAME, i2d_X509_NAME>(X509_get_issuer_name(leaf.get())),
           der<ASN1_INTEGER, i2d_ASN1_INTEGER>(X509_get_serialNumber(leaf.get()))});
  // The signature algorithm is written as RSA, so the leaf key has to be an RSA key.
  const Bytes signer_info = seq({tlv(0x02, {0x01}), issuer_and_serial, seq({oid(kSha256), kNull}), signed_attributes,
                                 seq({oid("1.2.840.113549.1.1.1"), kNull}), tlv(0x04, signature)});
  Bytes signed_data_parts = cat({tlv(0x02, {0x01}), set_of({seq({oid(kSha256), kNull})}),
                                 seq({oid(kIndirectData), tlv(0xA0, indirect)})});
  if (with_certificate) {
    // The tag 0xA0 stands in for the SET tag, so the two certificates follow it directly with no
    // SET header of their own.
    signed_data_parts = cat({signed_data_parts, tlv(0xA0, cat({der<X509, i2d_X509>(leaf.get()),
                                                                der<X509, i2d_X509>(root.get())}))});
  }
  signed_data_parts = cat({signed_data_parts, set_of({signer_info})});
  Bytes pkcs7 = seq({oid("1.2.840.113549.1.7.2"), tlv(0xA0, tlv(0x30, signed_data_parts))});

  // WIN_CERTIFICATE: length, revision 2.0, PKCS_SIGNED_DATA, the data padded to 8 bytes.
  pkcs7.resize((pkcs7.size() + 7) / 8 * 8, 0);
  // Taken before anything is appended, so it is the offset where the table will start, a multiple
  // of 8 thanks to the earlier padding.
  const std::uint32_t table = static_cast<std::uint32_t>(image.size());
  // The length counts the 8-byte header and the padding: 1501 bytes of PKCS #7 are padded to 1504
  // and give 1512.
  const std::uint32_t length = static_cast<std::uint32_t>(8 + pkcs7.size());
  Bytes entry(8);
  put32(entry, 0, length);
  entry[4] = 0x00;
  entry[5] = 0x02;
  entry[6] = 0x02;
  entry[7] = 0x00;
  image.insert(image.end(), entry.begin(), entry.end());
  image.insert(image.end(), pkcs7.begin(), pkcs7.end());
  // This directory entry holds a file offset, unlike the others, which hold virtual addresses. It
  // lies outside the digest, so writing it now leaves the signature intact.
  put32(image, certificate_entry, table);
  put32(image, certificate_entry + 4, length);
  return image;
}

}  // namespace orvane::test::webview2
