\name{return_code_text}
\alias{return_code_text}
\title{What a return code means}
\description{
The meaning of return codes in words, as the library words them.
}
\usage{
return_code_text(code)
}
\arguments{
  \item{code}{a numeric vector of return codes.}
}
\value{
A character vector as long as \code{code}: the library's words for each code
(\code{rehabcmg_return_code_text}), e.g. \code{"grouped"} for 0 and
\code{"impairment group not in the RIC table"} for 9;
\code{"unknown return code"} for a number that is none of the codes (4, 8, a
fraction, a number outside the 32-bit integers); \code{NA} for \code{NA}.
}
\examples{
return_code_text(c(0, 1, 9, 99, 4, NA))
}
