#pragma once
#include <exception>

// A script argument of the wrong kind (or a number no integer can hold).
class IllegalParameterTypeException : public std::exception {
 public:
  const char* what() const noexcept override { return "Illegal Parameter type"; }
};

// A required script argument that is missing.
class NotEnoughParametersException : public std::exception {
 public:
  const char* what() const noexcept override { return "Not Enough Parameters"; }
};
