/*
 * Holds the wedding texts and text styles as constant tables and turns a template row into
 * finished text. Each table is a function-local static, built on the first call and handed out by
 * const reference, so callers share one copy that lasts until the program ends. A row of QUOTES
 * carries its topic as text equal to an entry of CATEGORIES, and that text is the only link
 * between the two. fill works on whatever text it is given, looks nothing up in the tables and
 * keeps no state.
 */
#include "quotes/quotes.h"

namespace quotes {

// The spellings here must match the topic strings passed to add in QUOTES letter for letter.
// Nothing checks this, so a topic renamed in one place alone would no longer equal its rows.
const QStringList& CATEGORIES() {
  static const QStringList names = {
      QStringLiteral("Tình yêu"),    QStringLiteral("Ngày cưới"),   QStringLiteral("Lời hứa"),
      QStringLiteral("Gia đình"),    QStringLiteral("Thơ lục bát"), QStringLiteral("Pre-wedding"),
      QStringLiteral("Câu ngắn"),    QStringLiteral("English")};
  return names;
}

const std::vector<std::pair<QString, QString>>& QUOTES() {
  // The lambda is called on the spot, so the rows are filled in once, under the language's guard
  // for static initialisation. Threads making the first call together wait for one complete table.
  static const std::vector<std::pair<QString, QString>> rows = [] {
    std::vector<std::pair<QString, QString>> r;
    // Stores the topic again in each row, which keeps rows self-contained. fromUtf16 gets no
    // length here and reads up to the terminating zero, so a text can't contain a zero character.
    auto add = [&r](const char16_t* category, std::initializer_list<const char16_t*> texts) {
      for (const char16_t* t : texts) r.emplace_back(QString::fromUtf16(category), QString::fromUtf16(t));
    };
    add(u"Tình yêu",
        {u"Giữa muôn vàn người, anh đã tìm thấy em –\nvà chỉ cần có em là đủ.",
         u"Yêu không phải là nhìn nhau,\nmà là cùng nhau nhìn về một hướng.",
         u"Em là nắng ấm của những ngày bình thường,\nlà bình yên anh muốn giữ suốt đời.",
         u"Tình yêu không cần quá nhiều lời hứa,\nchỉ cần một bàn tay không bao giờ buông.",
         u"Gặp được nhau đã là may mắn –\nthương được nhau là cả một phép màu.",
         u"Có những người chỉ đi ngang qua đời ta,\ncòn anh là người đã chọn ở lại.",
         u"Trái tim em chỉ đủ chỗ cho một người,\nvà người ấy là anh."});
    add(u"Ngày cưới",
        {u"Hôm nay, hai chúng ta thành một gia đình –\nmọi con đường phía trước đều có nhau.",
         u"{co_dau} & {chu_re}\nNgày chúng ta về chung một nhà – {ngay}",
         u"Ngày cưới không phải là đích đến,\nmà là khởi đầu của một hành trình dài.",
         u"Cảm ơn vì giữa bao ngã rẽ của cuộc đời,\nchúng ta vẫn chọn nhau.",
         u"Một lời đồng ý, một đời bên nhau –\nhạnh phúc giản đơn là thế.",
         u"Váy cưới trắng, hoa cưới thơm,\nnhưng nụ cười của anh mới là điều em nhớ nhất.",
         u"Từ hôm nay, nhà là nơi có anh,\nvà bình yên là khi có em."});
    add(u"Lời hứa",
        {u"Anh hứa sẽ nắm tay em thật chặt,\nqua những ngày nắng cũng như ngày mưa.",
         u"Em không hứa mọi ngày đều êm ả,\nchỉ hứa ngày nào cũng ở bên anh.",
         u"Dù mai này mái tóc pha sương,\nta vẫn thương nhau như thuở ban đầu.",
         u"Anh sẽ là bờ vai cho em tựa\nmỗi khi thế giới ngoài kia làm em mỏi mệt.",
         u"Hứa với nhau một điều thôi –\nđi hết đời này, không ai buông tay.",
         u"Những ngày sau, dù vui hay buồn,\nmình vẫn cùng nhau đi qua tất cả."});
    add(u"Gia đình",
        {u"Gia đình là nơi yêu thương bắt đầu\nvà là nơi yêu thương không bao giờ kết thúc.",
         u"Cảm ơn bố mẹ hai bên –\nnhờ có bố mẹ, chúng con mới có ngày hôm nay.",
         u"Một mái nhà nhỏ, một bữa cơm chiều –\nhạnh phúc chỉ cần có thế.",
         u"Hai gia đình, một niềm vui chung,\nđón chúng con bước vào chương mới của cuộc đời.",
         u"Nhà không cần lớn, chỉ cần đủ ấm,\nđủ tiếng cười và đủ yêu thương.",
         u"Từ hôm nay, bố mẹ anh cũng là bố mẹ em,\nvà mái nhà này là của chúng mình."});
    add(u"Thơ lục bát",
        {u"Trăm năm kết nghĩa phu thê\nChung tay vun đắp câu thề sắt son.",
         u"Duyên lành trời đã se tơ\nCho đôi ta thỏa đợi chờ bấy lâu.",
         u"Tay trong tay bước chung đường\nTrăm năm vẫn một chữ thương đong đầy.",
         u"Em về áo đỏ sang sông\nTrầu cau đã đủ, má hồng thắm tươi.",
         u"Thương nhau xin giữ trọn đời\nDẫu cho mưa nắng, đất trời đổi thay.",
         u"Hôm nay pháo đỏ rộn ràng\nCô dâu e ấp bên chàng thư sinh.",
         u"Mai này dù có gian nan\nVẫn chung mái ấm, chứa chan ân tình."});
    add(u"Pre-wedding",
        {u"Ngày anh ngỏ lời, em chỉ khẽ gật đầu:\n“Em đồng ý.”",
         u"Giữa phố đông, anh siết tay em thật chặt\nvà thì thầm: “Mình cưới nhau nhé.”",
         u"Chuyến đi này có nắng, có gió và có em –\nanh chỉ muốn nói: “Ở lại bên anh nhé.”",
         u"Ngày ấy anh bảo: “Chờ anh nhé.”\nVà em đã chờ, đến tận hôm nay.",
         u"Đi qua bao mùa hoa cùng nhau,\ncuối cùng mình cũng được nói: “Chúng mình sắp cưới rồi.”",
         u"Trước ngày về chung một nhà,\nmình hẹn nhau: “Mãi giữ nụ cười này nhé.”"});
    add(u"Câu ngắn",
        {u"Mãi bên nhau", u"Trăm năm hạnh phúc", u"Yêu thương trọn vẹn", u"Chung một lối về",
         u"Hạnh phúc là có nhau", u"Thương nhau đến già"});
    // The last text is two adjacent literals that the language joins into one row with a line feed
    // inside; a comma between them would make two rows.
    add(u"English",
        {u"You are my today and all of my tomorrows.",
         u"Two hearts, one love,\none beautiful journey together.",
         u"Happily ever after starts here.",
         u"I have found the one\nwhom my soul loves.",
         u"Forever starts today.\n{co_dau} & {chu_re} · {ngay}",
         u"In all the world, there is no heart for me like yours.\n"
         u"In all the world, there is no love for you like mine."});
    return r;
  }();
  return rows;
}

const std::vector<std::pair<QString, Style>>& STYLES() {
  // The inner braces fill Style in member order, fonts first and then size, so reordering its
  // members would break these entries.
  static const std::vector<std::pair<QString, Style>> styles = {
      {QStringLiteral("Thư pháp mềm"),
       {{QStringLiteral("UTM Scriptina KT"), QStringLiteral("SVN-Aaron Script"), QStringLiteral("UTM Silk Script"),
         QStringLiteral("segoesc")},
        0.034}},
      {QStringLiteral("Serif thanh lịch"),
       {{QStringLiteral("UTM Bodoni"), QStringLiteral("SVN-Times New Roman"), QStringLiteral("Playfair Display"),
         QStringLiteral("georgia"), QStringLiteral("times")},
        0.026}},
      {QStringLiteral("Sans hiện đại"),
       {{QStringLiteral("Montserrat-Light"), QStringLiteral("SVN-Gilroy"), QStringLiteral("segoeuil"),
         QStringLiteral("segoeui"), QStringLiteral("arial")},
        0.022}},
  };
  return styles;
}

// Works on a copy, so the template can be filled again with other names. Each replacement covers
// all occurrences and runs on the result of the one before.
QString fill(const QString& text, const QString& bride, const QString& groom, const QString& date_str) {
  QString out = text;
  out.replace(QStringLiteral("{co_dau}"), bride.isEmpty() ? QStringLiteral("Cô Dâu") : bride);
  out.replace(QStringLiteral("{chu_re}"), groom.isEmpty() ? QStringLiteral("Chú Rể") : groom);
  out.replace(QStringLiteral("{ngay}"), date_str);
  qsizetype end = out.size();
  // Walks back from the end over spaces, middle dots, en dashes and hyphens. With no date, "Lan &
  // Minh · {ngay}" becomes "Lan & Minh · " and ends as "Lan & Minh". A line feed stops the walk,
  // and so does an em dash. The end of a name or date is trimmed the same way if it is the last
  // thing in the text.
  while (end > 0) {
    const QChar c = out[end - 1];
    if (c != u' ' && c != u'\u00b7' && c != u'\u2013' && c != u'-') break;
    --end;
  }
  // Cuts once, after the scan. Text made up only of trimmed characters gives an empty string, and
  // empty text skips the loop.
  out.truncate(end);
  return out;
}

}  // namespace quotes
