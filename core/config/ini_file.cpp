/*
 * Builds and tears down the configuration tree. File owns Sections by name, each Section holds an
 * ordered list of SubSections, each SubSection owns Keys by name, and each Key holds an ordered
 * list of SubKey values. Open and operator>> both clear the tree first and hand the stream to
 * Parse, which fills it through NewSubSection and NewSubKey. Open returns mOpened as Parse leaves
 * it. Each Dump prints its own level and then recurses into its children in stored order.
 */
#include "core/config/ini_file.h"

#include <fstream>
#include <sys/stat.h>

namespace IniFile {

SubKey& Key::NewSubKey(std::string value, int line) {
  mSubKeys.push_back(std::make_unique<SubKey>(std::move(value), line));
  // The returned reference stays valid as more values are added, because each SubKey lives on the
  // heap and vector growth moves only the pointers.
  return *mSubKeys.back();
}

void Key::CheckEmpty() {
  // Guarantees that operator[](0) has something to return; on an empty key it would throw from
  // at().
  if (mSubKeys.empty()) NewSubKey("", -1);
}

void SubSection::NewSubKey(const std::string& key, std::string value, int line) {
  // Repeated lines of one key within a subsection append values to the same Key.
  mKeys.get(key).NewSubKey(std::move(value), line);
}

SubSection& Section::NewSubSection(int line) {
  mSubSections.push_back(std::make_unique<SubSection>(line));
  return *mSubSections.back();
}

void Section::CheckEmpty() {
  if (mSubSections.empty()) NewSubSection(-1);
}

SubSection& File::NewSubSection(const std::string& section, int line) {
  // Each call adds a new subsection, even for a section name already seen.
  return mSections.get(section).NewSubSection(line);
}

void File::Close() {
  mSections.clear();
  mOpened = false;
}

bool File::Open(const std::string& path) {
  Close();
  // The path is stored before any check, so name() reports it even when Open fails.
  mFileName = path;
  // A directory opens as a stream but can never be read.
  struct stat info;
  // A failing stat covers a missing or inaccessible path.
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in) return false;
  Parse(in);
  return mOpened;
}

std::istream& operator>>(std::istream& in, File& file) {
  file.Close();
  // A tree loaded from a stream has no file name.
  file.mFileName.clear();
  file.Parse(in);
  return in;
}

void SubKey::Dump(std::ostream& out) const {
  out << "dumping IniFile::SubKey\n"
      << "mValue=\"" << mValue << "\"\n"
      << "mLineNo=" << mLineNo << '\n';
}

void Key::Dump(std::ostream& out) const {
  out << "dumping IniFile::Key\n"
      << "mName=\"" << mName << "\"\n"
      << "mSubKeyCount=" << count() << '\n';
  for (const SubKey& value : *this) value.Dump(out);
}

void SubSection::Dump(std::ostream& out) const {
  out << "dumping IniFile::SubSection\n"
      << "mLineNo=\"" << mLineNo << "\"\n"
      << "mKeyCount=" << count() << '\n';
  for (const Key& key : *this) key.Dump(out);
}

void Section::Dump(std::ostream& out) const {
  out << "dumping IniFile::Section\n"
      << "mName=\"" << mName << "\"\n"
      << "mSubSectionCount=" << count() << '\n';
  for (const SubSection& sub : *this) sub.Dump(out);
}

void File::Dump(std::ostream& out) const {
  out << "dumping IniFile::File\n"
      << "mFileName=\"" << mFileName << "\"\n"
      << "mSectionCount=" << count() << '\n';
  for (const Section& section : *this) section.Dump(out);
}

}  // namespace IniFile
