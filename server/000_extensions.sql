-- Extensions and schemas every later file may use.
create extension if not exists pgcrypto;
-- Statements written against "dbo." objects keep working.
create schema if not exists dbo;
