-- The database copied into the documents folder on first launch.
-- The tables match what the app creates at every open, so an app-made database and this copy
-- never differ. The built-in label "None" is present and checked, so the first take is filed
-- under it.
create table memoList(id int,date varchar(255), time varchar(255), memoLabel varchar(255), length varchar(255), file varchar(255));
create table labelInfo(id int,checked int, label varchar(255));
INSERT INTO labelInfo(id, checked, label) VALUES(1, 1, 'None');
