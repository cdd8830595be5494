-- superuser: applied by the set-up as the cluster's superuser (every other file runs as the owner
-- role). Only what needs that power belongs here: extensions and untrusted languages.
-- Applied again whenever it changes: every statement here can run twice.
create extension if not exists pgcrypto;
-- Statements written against "dbo." objects keep working.
create schema if not exists dbo authorization declaratii_owner;
