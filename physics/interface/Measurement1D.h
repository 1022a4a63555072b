#pragma once

// A measured value with its uncertainty.
class Measurement1D {
public:
  Measurement1D() = default;
  Measurement1D(double value, double error) : value_(value), error_(error) {}

  double value() const { return value_; }
  double error() const { return error_; }
  // value / error, 0 when the error is 0.
  double significance() const { return error_ != 0 ? value_ / error_ : 0.0; }

private:
  double value_ = 0;
  double error_ = 0;
};
