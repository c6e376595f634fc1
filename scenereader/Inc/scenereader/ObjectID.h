#pragma once
// The identifier of a screenplay element (its "objID" attribute; empty when missing).

#include <string>

namespace scenereader {

class ObjectID {
 public:
  ObjectID();
  explicit ObjectID(const std::u16string& id);
  ObjectID(const ObjectID& other);
  ObjectID& operator=(const ObjectID& other);
  ~ObjectID();

  std::u16string AsString() const;

 private:
  std::u16string m_id;
};

}  // namespace scenereader
