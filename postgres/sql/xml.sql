-- XML documents: the examples, documents that cannot be used, and documents
-- that name files. Nothing is printed into the server's log (the test script
-- checks the log), and no file of the server is read.
-- Runs after records.sql, which creates the extension and the examples table.

\set assessment `cat ../examples/assessment.xml`
\set pair `cat ../examples/assessment_pair.xml`
SELECT * FROM rehabcmg_group_xml(:'assessment');
SELECT * FROM rehabcmg_group_xml(:'pair');

-- The document of the first example record groups as the record does.
SELECT rehabcmg_group_xml(:'assessment') = rehabcmg_group(record) AS same_as_record
FROM examples WHERE line = 1;

-- Documents that cannot be used: 99 and the parser's description, the other
-- rows of the same statement grouped as usual.
SELECT name, g.return_code, g.result IS NULL AS no_outputs, g.message
FROM (VALUES
  ('empty', ''),
  ('unclosed element', '<ASSESSMENT><R6>1950</ASSESSMENT>'),
  ('no ASSESSMENT element', '<OTHER><R6>19500302</R6></OTHER>'),
  ('text only', 'IRF-PAI'),
  ('nested too deep', repeat('<a>', 200) || repeat('</a>', 200)),
  ('over 4 MiB', '<ASSESSMENT>' || repeat(' ', 4194304) || '</ASSESSMENT>'),
  ('well formed', '<ASSESSMENT><ASMT_SYS_CD>IRF-PAI</ASMT_SYS_CD></ASSESSMENT>')
) AS docs(name, document), LATERAL rehabcmg_group_xml(docs.document) g;

-- A parser message quotes the document and is cut to 1,024 bytes before a
-- whole character: long element names of two-byte characters still give a
-- message that is valid text in the database encoding.
SELECT g.return_code, octet_length(g.message) > 1000 AS long_message,
       convert_to(g.message, getdatabaseencoding()) IS NOT NULL AS valid_text
FROM rehabcmg_group_xml('<ASSESSMENT><' || repeat('é', 700) || '>1</ASSESSMENT>') g;

-- Entities, DOCTYPE references and XInclude that name a file are not
-- resolved. The file written here holds exactly "IRF-PAI": were it read into
-- the assessment system code, the document would pass that check and fail the
-- next one (return code 3, as the document with the text written inline
-- does), instead of return code 1.
SELECT current_setting('data_directory') || '/rehabcmg_entity_test.txt' AS secret_path \gset
SELECT lo_from_bytea(0, 'IRF-PAI') AS secret_lo \gset
SELECT lo_export(:secret_lo, :'secret_path') = 1 AS file_written, lo_unlink(:secret_lo) = 1 AS unlinked;
SELECT pg_read_file(:'secret_path') = 'IRF-PAI' AS file_holds_system_code;
SELECT name, g.return_code, g.message
FROM (VALUES
  ('inline text, as reading the file would give',
     '<ASSESSMENT><ASMT_SYS_CD>IRF-PAI</ASMT_SYS_CD></ASSESSMENT>'),
  ('SYSTEM entity, absolute path', format(
     '<!DOCTYPE ASSESSMENT [<!ENTITY code SYSTEM "%s">]><ASSESSMENT><ASMT_SYS_CD>&code;</ASMT_SYS_CD></ASSESSMENT>',
     :'secret_path')),
  ('SYSTEM entity, file URL', format(
     '<!DOCTYPE ASSESSMENT [<!ENTITY code SYSTEM "file://%s">]><ASSESSMENT><ASMT_SYS_CD>&code;</ASMT_SYS_CD></ASSESSMENT>',
     :'secret_path')),
  ('SYSTEM entity, relative path',
     '<!DOCTYPE ASSESSMENT [<!ENTITY code SYSTEM "rehabcmg_entity_test.txt">]><ASSESSMENT><ASMT_SYS_CD>&code;</ASMT_SYS_CD></ASSESSMENT>'),
  ('parameter entity', format(
     '<!DOCTYPE ASSESSMENT [<!ENTITY %% ext SYSTEM "%s"> %%ext;]><ASSESSMENT><ASMT_SYS_CD>&code;</ASMT_SYS_CD></ASSESSMENT>',
     :'secret_path')),
  ('DOCTYPE SYSTEM', format(
     '<!DOCTYPE ASSESSMENT SYSTEM "%s"><ASSESSMENT><ASMT_SYS_CD>&code;</ASMT_SYS_CD></ASSESSMENT>', :'secret_path')),
  ('XInclude', format(
     '<ASSESSMENT xmlns:xi="http://www.w3.org/2001/XInclude"><ASMT_SYS_CD><xi:include href="%s" parse="text"/></ASMT_SYS_CD></ASSESSMENT>',
     :'secret_path'))
) AS docs(name, document), LATERAL rehabcmg_group_xml(docs.document) g;
