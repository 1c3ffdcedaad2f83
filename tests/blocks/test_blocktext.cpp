// What a block file records of its drawing is read from its text chunks
// alone: every file the program wrote reads as Qt's reader read it, and a
// hostile or damaged file costs a bounded read.
#include "blocks/blocks.h"
#include "testkit/fixtures.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <gtest/gtest.h>

#include <zlib.h>

namespace {

// Keywords of the two texts a block file carries. A drawing counts as recorded only when both are
// present, and the value under KEY is stored percent-encoded.
const QByteArray KIND = "OrvanBlockKind", KEY = "OrvanBlockKey";

// The way block files were read before: Qt's PNG reader.
std::optional<blocks::Drawn> qt_drawn_with(const QString& path) {
  QImageReader reader(path, "png");
  const QString kind = reader.text(QString::fromLatin1(KIND));
  // A missing kind reads as an empty string, which like an unknown kind has no styles, so both end
  // in nullopt.
  if (blocks::styles_of(kind).isEmpty()) return std::nullopt;
  // text() returns an empty string for a missing keyword and for an empty value alike. Looking in
  // textKeys() keeps the two apart: an empty key is still a recorded drawing.
  if (!reader.textKeys().contains(QString::fromLatin1(KEY))) return std::nullopt;
  // Percent-encoded text is plain ASCII, so toLatin1() loses nothing. Decoding it once gives the
  // UTF-8 bytes of the key.
  return blocks::Drawn{kind,
                       QString::fromUtf8(QByteArray::fromPercentEncoding(reader.text(QString::fromLatin1(KEY)).toLatin1()))};
}

// Builds one PNG chunk: length, type, data, CRC. `type` must be exactly four bytes long, since the
// CRC takes four bytes from it whatever its size.
QByteArray chunk(const QByteArray& type, const QByteArray& data) {
  QByteArray out(4, '\0');
  // The length counts the data alone and is big-endian: 7 bytes of data store 00 00 00 07 and make
  // a chunk of 19 bytes.
  qToBigEndian<quint32>(quint32(data.size()), out.data());
  out += type + data;
  // The CRC starts at the type and runs on through the data; the length field is not part of it.
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.constData()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()));
  QByteArray tail(4, '\0');
  qToBigEndian<quint32>(quint32(crc), tail.data());
  return out + tail;
}

// A complete zlib stream of `text`. compressBound gives the largest size it can need, compress2
// puts the real size into `size`, and the buffer is then cut to that.
QByteArray deflated(const QByteArray& text) {
  uLongf size = compressBound(uLong(text.size()));
  QByteArray out(qsizetype(size), Qt::Uninitialized);
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.constData()),
            uLong(text.size()), 9);
  out.truncate(qsizetype(size));
  return out;
}

// The zero byte ends the keyword. It is appended as a char because a string literal would stop at
// it.
QByteArray text_chunk(const QByteArray& key, const QByteArray& value) { return chunk("tEXt", key + '\0' + value); }
// `packed` is taken as already compressed, so a test can pass a damaged or shortened stream. The
// second zero byte is the compression method, deflate.
QByteArray ztxt_chunk(const QByteArray& key, const QByteArray& packed) {
  return chunk("zTXt", key + '\0' + '\0' + packed);
}
// After the keyword come the compression flag, the method, a language tag and a translated
// keyword, the last two each ended by a zero byte. Only the text after them is compressed.
QByteArray itxt_chunk(const QByteArray& key, const QByteArray& value, bool compressed) {
  return chunk("iTXt", key + '\0' + char(compressed ? 1 : 0) + '\0' + "vi" + '\0' + key + '\0' +
                           (compressed ? deflated(value) : value));
}

// A small PNG without texts, as Qt writes it.
QByteArray plain_png() {
  QImage img(8, 4, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return data;
}

// `png` with `chunks` right after its header chunk (before the image data).
QByteArray with_chunks(const QByteArray& chunks, QByteArray png = plain_png()) { return png.insert(33, chunks); }

// The types of the chunks holding `keyword`.
QList<QByteArray> types_of(const QByteArray& png, const QByteArray& keyword) {
  QList<QByteArray> out;
  // Starts after the 8-byte signature and goes on while a whole length and type can still be read.
  for (qsizetype at = 8; at + 8 <= png.size();) {
    const qsizetype n = qFromBigEndian<quint32>(png.constData() + at);
    const QByteArray type = png.mid(at + 4, 4);
    // Comparing the closing zero byte too keeps a longer keyword with the same beginning from
    // matching.
    if (png.mid(at + 8, keyword.size() + 1) == keyword + '\0') out << type;
    // A chunk takes 12 bytes beside its data: 4 of length, 4 of type and 4 of CRC.
    at += 12 + n;
  }
  return out;
}

// The form in which the key goes into the file, for chunks the tests build by hand.
QByteArray percent(const QString& key) { return key.toUtf8().toPercentEncoding(); }

}  // namespace

TEST(BlockText, EveryBlockTheProgramWroteReadsAsBefore) {
  // Written by the program itself: a short key goes into tEXt, a long one
  // (real couple names) into zTXt.
  struct Own {
    QString kind, key;
    QByteArray chunk_type;
  };
  // The last key holds a literal %41, which must come back unchanged: a second round of decoding
  // would turn it into "A". It also has line breaks and a double space to keep.
  const Own own[] = {
      {"tg", "2027-02-15", "tEXt"},
      {"cl", "Studio", "tEXt"},
      {"cd", "Nguyễn Thị Mỹ Hạnh|Trần Đức Thắng|2025-10-18", "zTXt"},
      {"cl", "Ảnh Cưới Hoàng Gia · Studio:  Ánh\n\nDương %41", "zTXt"},
  };
  for (const Own& o : own) {
    SCOPED_TRACE(o.key.toStdString());
    const QString path = blocks::save_png(o.kind, blocks::styles_of(o.kind)[0], o.key, "#222222", "#c62828");
    const QByteArray png = QByteArray::fromStdString(fixtures::read_all(path));
    // Exactly one chunk may carry the key, and it must be of the expected type.
    EXPECT_EQ(types_of(png, KEY), QList<QByteArray>{o.chunk_type});
    const std::optional<blocks::Drawn> d = blocks::drawn_with(path);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->kind, o.kind);
    EXPECT_EQ(d->key, o.key);
  }

  // Any other way the two texts can be stored reads as Qt read it.
  fixtures::TempDir dir;
  const QByteArray names = percent("Thu Hương|Đức Mạnh|2027-02-14");
  struct Stored {
    const char* what;
    QByteArray chunks;
    std::optional<QString> key;  // nothing: the file records no drawing
  };
  // An empty key is a drawing whose key is "", while a missing key is no drawing at all. With two
  // texts under one keyword, "a" and then "b", the result is "b".
  const Stored stored[] = {
      {"iTXt plain", itxt_chunk(KIND, "cd", false) + itxt_chunk(KEY, names, false), "Thu Hương|Đức Mạnh|2027-02-14"},
      {"iTXt compressed", itxt_chunk(KIND, "cd", true) + itxt_chunk(KEY, names, true), "Thu Hương|Đức Mạnh|2027-02-14"},
      {"zTXt kind", ztxt_chunk(KIND, deflated("cd")) + text_chunk(KEY, names), "Thu Hương|Đức Mạnh|2027-02-14"},
      {"other texts around", text_chunk("Software", "x") + text_chunk(KIND, "cd") + text_chunk("Comment", "y") +
                                 ztxt_chunk(KEY, deflated(names)),
       "Thu Hương|Đức Mạnh|2027-02-14"},
      {"the later one wins", text_chunk(KIND, "cd") + text_chunk(KEY, "a") + text_chunk(KEY, "b"), "b"},
      {"empty key", text_chunk(KIND, "cd") + text_chunk(KEY, ""), ""},
      {"no key", text_chunk(KIND, "cd"), std::nullopt},
      {"unknown kind", text_chunk(KIND, "xx") + text_chunk(KEY, names), std::nullopt},
      {"keyword prefix only", text_chunk(KIND, "cd") + text_chunk("OrvanBlockKeyX", names), std::nullopt},
  };
  for (const Stored& s : stored) {
    SCOPED_TRACE(s.what);
    const QString path = dir.file("cd-0123456789abcdef0123.png");
    fixtures::write_all(path, with_chunks(s.chunks).toStdString());
    const std::optional<blocks::Drawn> d = blocks::drawn_with(path), before = qt_drawn_with(path);
    // Both readers are held against the table and not just against each other, so a mistake they
    // share still shows. The assertions also guard the dereferences below.
    ASSERT_EQ(d.has_value(), s.key.has_value());
    ASSERT_EQ(before.has_value(), s.key.has_value());
    if (!d) continue;
    EXPECT_EQ(d->kind, "cd");
    EXPECT_EQ(d->key, *s.key);
    EXPECT_EQ(before->key, *s.key);
  }
}

TEST(BlockText, DamagedAndHostileFilesAreReadWithinABound) {
  fixtures::TempDir dir;
  const QByteArray names = percent("Mai Linh|Khánh Duy|2025-12-20");
  // The bomb inflates to 7340032 bytes. Two of them held at once would already pass the 8 MiB
  // limit checked below, and all 200 would need 1400 MiB.
  const QByteArray good = text_chunk(KIND, "cd") + ztxt_chunk(KEY, deflated(names));
  // 200 texts of 7 MB each, about 7 KB each as stored: the whole file 1.4 MB.
  const QByteArray bomb = deflated(QByteArray(7 << 20, ' '));
  QByteArray bombs_other, bombs_key;
  for (int i = 0; i < 200; ++i) {
    bombs_other += ztxt_chunk("Comment", bomb);
    bombs_key += ztxt_chunk(KEY, bomb);
  }
  // Only the last CRC byte changes; the compressed key itself stays intact.
  QByteArray bad_crc = ztxt_chunk(KEY, deflated(names));
  bad_crc[bad_crc.size() - 1] = char(bad_crc.back() ^ 0x5a);
  // Byte 4 lies behind the two-byte zlib header, so the stream still begins like a valid one and
  // fails later.
  QByteArray bad_deflate = deflated(names);
  bad_deflate[4] = char(bad_deflate[4] ^ 0xff);
  QByteArray huge_length = text_chunk(KEY, names);
  // Overwrites the length field in the first four bytes. 0xfffffff0 is 4294967280, far past the
  // end of the file, and would be -16 if taken as a signed 32-bit number.
  qToBigEndian<quint32>(0xfffffff0u, huge_length.data());
  // Well-formed chunks of 19 bytes, 95000 bytes together. The texts behind them are intact, yet
  // the table expects no drawing: the search has to give up before it gets there.
  QByteArray many_small;
  for (int i = 0; i < 5000; ++i) many_small += chunk("tIME", QByteArray(7, '\1'));
  const QByteArray png = plain_png();
  // IEND has no data, so it is just the 12 bytes of length, type and CRC.
  const qsizetype idat_end = png.size() - 12;  // before IEND

  struct Case {
    const char* what;
    QByteArray file;
    bool read;  // the drawing is found
  };
  // Offset 33 is the 8-byte signature plus the 25-byte header chunk. Cutting 9 bytes before the
  // end of the texts removes the key's CRC and five bytes of its data; cutting 6 bytes after them
  // leaves the next chunk with its length and half its type. The damaged header has its width
  // changed from 8 to 9 under the old CRC.
  const Case cases[] = {
      {"200 large texts of another keyword, then the block's", with_chunks(bombs_other + good), true},
      {"200 large texts under the key's keyword", with_chunks(text_chunk(KIND, "cd") + bombs_key), false},
      {"a key that inflates past its bound", with_chunks(text_chunk(KIND, "cd") + ztxt_chunk(KEY, bomb)), false},
      {"wrong CRC of the key", with_chunks(text_chunk(KIND, "cd") + bad_crc), false},
      {"damaged compressed key", with_chunks(text_chunk(KIND, "cd") + ztxt_chunk(KEY, bad_deflate)), false},
      {"compressed key cut short", with_chunks(text_chunk(KIND, "cd") + ztxt_chunk(KEY, deflated(names).left(6))),
       false},
      {"a chunk length past the file", with_chunks(text_chunk(KIND, "cd") + huge_length), false},
      {"file cut inside the key", with_chunks(good).left(33 + good.size() - 9), false},
      {"file cut after the texts", with_chunks(good).left(33 + good.size() + 6), false},
      {"texts only after the image data", QByteArray(png).insert(idat_end, good), false},
      {"5000 chunks before the texts", with_chunks(many_small + good), false},
      {"no PNG signature", with_chunks(good).mid(1), false},
      {"no header chunk", QByteArray(png).left(8) + good + png.mid(33), false},
      {"damaged header chunk", with_chunks(good).replace(16, 4, QByteArray("\0\0\0\x09", 4)), false},
      {"empty file", QByteArray(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = dir.file("cd-0123456789abcdef0123.png");
    fixtures::write_all(path, c.file.toStdString());
    // Created after the file is written, so that building and writing the input do not count
    // towards the peak.
    fixtures::PeakGrowth peak;
    const std::optional<blocks::Drawn> d = blocks::drawn_with(path);
    // Where the peak cannot be measured, the result of the read is still checked.
    if (peak.ok()) {
      EXPECT_LT(peak.mib(), 8);
    }
    ASSERT_EQ(d.has_value(), c.read);
    if (d) {
      EXPECT_EQ(d->key, "Mai Linh|Khánh Duy|2025-12-20");
    }
  }
}
