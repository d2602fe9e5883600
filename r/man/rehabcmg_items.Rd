\name{rehabcmg_items}
\alias{rehabcmg_items}
\alias{rehabcmg_rule_sets}
\title{The items the library reads and the rule sets it groups by}
\description{
The library's own lists (\code{rehabcmg_items} and
\code{rehabcmg_rule_sets} in C): the IRF-PAI items, which name the columns
of a table and the elements of an XML document, and the rule sets chosen by
discharge date.
}
\usage{
rehabcmg_items()
rehabcmg_rule_sets()
}
\value{
\code{rehabcmg_items()}: a data frame of the 66 items in record order, with
the columns \code{name} (\code{"R21A"}), \code{label} (what the item holds,
e.g. \code{"impairment group"}), \code{kind} (\code{"identity"},
\code{"date"}, \code{"impairment group"}, \code{"diagnosis code"} or
\code{"score"}), \code{position} and \code{length} (its field in a
fixed-width record, counted from 1), and \code{value_position} and
\code{value_length} (where a table cell or XML value is placed, and its
longest length in bytes: the field, except for \code{R21A}).

\code{rehabcmg_rule_sets()}: a data frame of the rule sets in
discharge-date order, with the columns \code{version} (reported as
\code{grouper_version}), \code{code_system} (\code{"ICD-9-CM"} or
\code{"ICD-10-CM"}), \code{scoring} (\code{"weighted"} or \code{"section
GG"}), \code{first_discharge} and \code{last_discharge} (\code{Date}; the
newest band's end is \code{NA}, open), \code{diagnosis_fields} (the
diagnosis fields read from \code{R24A} on, 10 or 25) and
\code{caret_ends_list} (whether a diagnosis field beginning with \code{"^"}
ends the list).
}
\examples{
items <- rehabcmg_items()
items[items$kind == "date", ]
rehabcmg_rule_sets()[, c("version", "code_system", "scoring", "first_discharge", "last_discharge")]
}
