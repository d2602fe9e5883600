\name{rehabcmg_version}
\alias{rehabcmg_version}
\title{The release version of the rehabcmg library}
\description{
The release version of the installed library the package runs with.
}
\usage{
rehabcmg_version()
}
\value{
The release version of the library the package runs with, e.g.
\code{"0.1.0"} (\code{rehabcmg_version} in C). It is independent of the
\code{"4.00"} that every grouping reports in \code{library_version}, the
version of the grouping rules.
}
\examples{
rehabcmg_version()
}
