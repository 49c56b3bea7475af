-- 塔穗系统 base schema (MySQL 8 / MariaDB 10.11, utf8mb4, InnoDB).
--
-- Server mode: load it into an empty database before the first start, e.g.
--   mariadb tamsu < sql/mysql_dump_schema.sql
-- Standalone mode: the service converts the CREATE TABLE statements below to
-- SQLite when it creates its database file, so keep to plain one-column-per-line
-- definitions, named keys, and put no trailing "--" comments on code lines.
--
-- Tables that came later are created by the modules that own them; columns that
-- came later are also added on first use by idempotent checks, so databases made
-- from older copies of this file catch up on their own.

SET NAMES utf8mb4;

-- ---------------------------------------------------------------------------
-- Accounts, settings, operation log
-- ---------------------------------------------------------------------------

CREATE TABLE `users` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `username` varchar(64) NOT NULL COMMENT '登录名（去首尾空格）',
  `password_hash` varchar(255) NOT NULL DEFAULT '' COMMENT 'bcrypt',
  `display_name` varchar(64) NOT NULL DEFAULT '',
  `role` enum('admin','staff','viewer') NOT NULL DEFAULT 'staff' COMMENT '管理员/录入员/只读',
  `status` tinyint(1) NOT NULL DEFAULT 1 COMMENT '1启用 0停用',
  `committee_member_id` int unsigned DEFAULT NULL COMMENT '绑定村干部',
  `is_reimburse_clerk` tinyint(1) NOT NULL DEFAULT 0 COMMENT '报账员',
  `portal_pin_hash` varchar(255) NOT NULL DEFAULT '' COMMENT '账本/报账二次密码',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_users_username` (`username`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `app_settings` (
  `k` varchar(64) NOT NULL,
  `v` text,
  PRIMARY KEY (`k`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `op_logs` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `user_id` int unsigned DEFAULT NULL,
  `action` varchar(50) DEFAULT '',
  `target_type` varchar(50) DEFAULT '',
  `target_id` int DEFAULT NULL,
  `detail` varchar(500) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_created_at` (`created_at`),
  KEY `idx_user_id` (`user_id`),
  KEY `idx_target` (`target_type`,`target_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Registry: houses, households, residents
-- ---------------------------------------------------------------------------

CREATE TABLE `houses` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `building` varchar(100) DEFAULT '' COMMENT '楼栋',
  `unit` varchar(50) DEFAULT '' COMMENT '单元',
  `room_no` varchar(100) DEFAULT '' COMMENT '门牌',
  `address` varchar(255) DEFAULT '',
  `remark` varchar(500) DEFAULT '',
  `lat` decimal(10,7) DEFAULT NULL COMMENT '纬度',
  `lng` decimal(10,7) DEFAULT NULL COMMENT '经度',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_building_unit_room` (`building`,`unit`,`room_no`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `households` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `house_id` int unsigned DEFAULT NULL,
  `household_no` varchar(64) DEFAULT '' COMMENT '户号',
  `head_name` varchar(64) DEFAULT '',
  `land_area` decimal(16,6) NOT NULL DEFAULT 0 COMMENT '户主耕地面积(亩)',
  `remark` varchar(500) DEFAULT '',
  `group_id` int unsigned DEFAULT NULL COMMENT '村民小组',
  `is_vacant` tinyint(1) DEFAULT 0 COMMENT '空挂户',
  `is_separated` tinyint(1) DEFAULT 0 COMMENT '人户分离',
  `actual_address` varchar(255) DEFAULT '',
  `deleted_at` datetime DEFAULT NULL COMMENT '回收站',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_house_id` (`house_id`),
  KEY `idx_group_no` (`group_id`,`household_no`),
  KEY `idx_household_no` (`household_no`),
  KEY `idx_head_name` (`head_name`),
  KEY `idx_deleted_at` (`deleted_at`),
  KEY `idx_live_group_no` (`deleted_at`,`group_id`,`household_no`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `residents` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `household_id` int unsigned DEFAULT NULL,
  `name` varchar(64) NOT NULL DEFAULT '',
  `id_card` varchar(32) DEFAULT '' COMMENT '身份证号',
  `phone` varchar(32) DEFAULT '',
  `gender` varchar(8) DEFAULT '未知',
  `birth_date` date DEFAULT NULL,
  `relation` varchar(64) DEFAULT '' COMMENT '与户主关系',
  `ethnicity` varchar(64) DEFAULT '',
  `education` varchar(64) DEFAULT '',
  `identity_info` varchar(500) DEFAULT '' COMMENT '身份信息',
  `work_info` varchar(500) DEFAULT '' COMMENT '务工信息',
  `remark` varchar(500) DEFAULT '',
  `life_status` varchar(16) DEFAULT '在世' COMMENT '在世/去世，空值按在世',
  `death_date` date DEFAULT NULL,
  `death_cause` varchar(255) DEFAULT '',
  `death_remark` varchar(500) DEFAULT '',
  `last_household_id` int unsigned DEFAULT NULL COMMENT '去世时所在户',
  `deleted_at` datetime DEFAULT NULL COMMENT '回收站',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_household_id` (`household_id`),
  KEY `idx_last_household_id` (`last_household_id`),
  KEY `idx_id_card` (`id_card`),
  KEY `idx_name` (`name`),
  KEY `idx_phone` (`phone`),
  KEY `idx_deleted_at` (`deleted_at`),
  KEY `idx_live_status` (`deleted_at`,`life_status`),
  KEY `idx_live_search` (`deleted_at`,`life_status`,`name`,`id_card`,`phone`,`household_id`,`birth_date`),
  KEY `idx_household_live` (`household_id`,`deleted_at`,`life_status`,`name`,`id_card`,`phone`),
  KEY `idx_birth_live` (`birth_date`,`deleted_at`,`life_status`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Special-group archives
-- ---------------------------------------------------------------------------

CREATE TABLE `veterans` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `resident_id` int unsigned DEFAULT NULL,
  `name` varchar(64) DEFAULT '',
  `id_card` varchar(32) DEFAULT '',
  `phone` varchar(32) DEFAULT '',
  `gender` varchar(8) DEFAULT '未知',
  `service_status` varchar(20) NOT NULL DEFAULT '退役军人' COMMENT '退役军人/现役军人',
  `enlist_date` date DEFAULT NULL,
  `discharge_date` date DEFAULT NULL,
  `military_type` varchar(64) DEFAULT '',
  `rank_title` varchar(64) DEFAULT '',
  `disability_level` varchar(32) DEFAULT '',
  `merit_info` varchar(500) DEFAULT '',
  `address` varchar(255) DEFAULT '',
  `remark` varchar(500) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_resident_id` (`resident_id`),
  KEY `idx_id_card` (`id_card`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `party_members` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `resident_id` int unsigned DEFAULT NULL,
  `name` varchar(64) DEFAULT '',
  `id_card` varchar(32) DEFAULT '',
  `phone` varchar(32) DEFAULT '',
  `gender` varchar(8) DEFAULT '未知',
  `party_branch_id` int unsigned DEFAULT NULL COMMENT '党支部',
  `party_branch` varchar(100) DEFAULT '',
  `join_date` date DEFAULT NULL,
  `apply_date` date DEFAULT NULL COMMENT '申请入党',
  `activist_date` date DEFAULT NULL COMMENT '确定积极分子',
  `probation_date` date DEFAULT NULL COMMENT '接收预备党员',
  `confirmation_date` date DEFAULT NULL COMMENT '转正',
  `party_status` varchar(20) DEFAULT '正式党员' COMMENT '正式党员/预备党员/入党积极分子',
  `duty` varchar(100) DEFAULT '',
  `introducer` varchar(100) NOT NULL DEFAULT '',
  `address` varchar(255) DEFAULT '',
  `remark` varchar(500) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_resident_id` (`resident_id`),
  KEY `idx_party_branch_id` (`party_branch_id`),
  KEY `idx_id_card` (`id_card`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `disabled_persons` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `resident_id` int unsigned DEFAULT NULL,
  `name` varchar(64) DEFAULT '',
  `id_card` varchar(32) DEFAULT '',
  `phone` varchar(32) DEFAULT '',
  `gender` varchar(8) DEFAULT '未知',
  `disability_type` varchar(64) DEFAULT '',
  `disability_level` varchar(32) DEFAULT '',
  `certificate_no` varchar(64) DEFAULT '',
  `nursing_amount` decimal(12,2) DEFAULT '0.00' COMMENT '护理补贴（元/月）',
  `living_amount` decimal(12,2) DEFAULT '0.00' COMMENT '生活补贴（元/月）',
  `address` varchar(255) DEFAULT '',
  `remark` varchar(500) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_resident_id` (`resident_id`),
  KEY `idx_id_card` (`id_card`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `dibao_households` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `household_id` int unsigned DEFAULT NULL,
  `head_name` varchar(64) DEFAULT '',
  `id_card` varchar(32) DEFAULT '',
  `phone` varchar(32) DEFAULT '',
  `member_count` int DEFAULT 1 COMMENT '保障人数',
  `category` varchar(64) DEFAULT '',
  `monthly_amount` decimal(12,2) DEFAULT '0.00',
  `start_date` date DEFAULT NULL,
  `address` varchar(255) DEFAULT '',
  `remark` varchar(500) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_household_id` (`household_id`),
  KEY `idx_id_card` (`id_card`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `tekun_households` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `household_id` int unsigned DEFAULT NULL,
  `head_name` varchar(64) DEFAULT '',
  `id_card` varchar(32) DEFAULT '',
  `phone` varchar(32) DEFAULT '',
  `support_type` varchar(64) DEFAULT '' COMMENT '供养方式',
  `monthly_amount` decimal(12,2) DEFAULT '0.00',
  `start_date` date DEFAULT NULL,
  `address` varchar(255) DEFAULT '',
  `remark` varchar(500) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_household_id` (`household_id`),
  KEY `idx_id_card` (`id_card`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Change history, visits, attachments
-- ---------------------------------------------------------------------------

CREATE TABLE `change_logs` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `entity_type` varchar(32) DEFAULT '' COMMENT 'resident/household/...',
  `entity_id` int DEFAULT NULL,
  `action` varchar(32) DEFAULT '',
  `field_name` varchar(64) DEFAULT '',
  `old_value` varchar(500) DEFAULT '',
  `new_value` varchar(500) DEFAULT '',
  `detail` varchar(500) DEFAULT '',
  `user_id` int unsigned DEFAULT NULL,
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_entity` (`entity_type`,`entity_id`),
  KEY `idx_created_at` (`created_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `visit_records` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `household_id` int unsigned DEFAULT NULL,
  `resident_id` int unsigned DEFAULT NULL,
  `visit_date` date DEFAULT NULL,
  `visit_type` varchar(32) DEFAULT '走访',
  `reason` varchar(1000) DEFAULT '',
  `result` varchar(1000) DEFAULT '',
  `next_follow_date` date DEFAULT NULL,
  `staff_name` varchar(64) DEFAULT '',
  `user_id` int unsigned DEFAULT NULL,
  `remark` varchar(500) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_household_id` (`household_id`),
  KEY `idx_resident_id` (`resident_id`),
  KEY `idx_visit_date` (`visit_date`),
  KEY `idx_next_follow_date` (`next_follow_date`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `attachments` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `entity_type` varchar(32) DEFAULT '',
  `entity_id` int DEFAULT NULL,
  `category` varchar(64) DEFAULT '',
  `file_name` varchar(255) DEFAULT '' COMMENT '上传时的文件名',
  `stored_name` varchar(255) DEFAULT '' COMMENT '上传目录中的文件名',
  `mime_type` varchar(100) DEFAULT '',
  `file_size` bigint DEFAULT 0,
  `user_id` int unsigned DEFAULT NULL,
  `remark` varchar(255) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_entity` (`entity_type`,`entity_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Family links, notices, village groups
-- ---------------------------------------------------------------------------

CREATE TABLE `resident_links` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `household_id` int unsigned DEFAULT NULL,
  `resident_id` int unsigned NOT NULL,
  `related_id` int unsigned NOT NULL,
  `relation` varchar(32) DEFAULT '' COMMENT 'related_id 是 resident_id 的…',
  `remark` varchar(255) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_resident_related` (`resident_id`,`related_id`),
  KEY `idx_related_id` (`related_id`),
  KEY `idx_household_id` (`household_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `notices` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `title` varchar(200) NOT NULL DEFAULT '',
  `content` text,
  `is_pinned` tinyint(1) NOT NULL DEFAULT 0,
  `status` tinyint(1) NOT NULL DEFAULT 1 COMMENT '1发布 0草稿',
  `user_id` int unsigned DEFAULT NULL,
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_status_pinned` (`status`,`is_pinned`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `village_groups` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `name` varchar(64) NOT NULL DEFAULT '' COMMENT '如 一组',
  `code` varchar(32) DEFAULT '',
  `leader_name` varchar(64) DEFAULT '',
  `phone` varchar(32) DEFAULT '',
  `remark` varchar(500) DEFAULT '',
  `sort_order` int NOT NULL DEFAULT 0,
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_sort_order` (`sort_order`),
  KEY `idx_name` (`name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Grids and dispute mediation
-- ---------------------------------------------------------------------------

CREATE TABLE `grids` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `name` varchar(64) NOT NULL DEFAULT '',
  `code` varchar(32) DEFAULT '',
  `buildings` varchar(2000) DEFAULT '' COMMENT '楼栋名，逗号分隔；以 grid_buildings 为准',
  `remark` varchar(500) DEFAULT '',
  `leader_user_id` int unsigned DEFAULT NULL,
  `leader_name` varchar(64) DEFAULT '',
  `phone` varchar(32) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `grid_buildings` (
  `grid_id` int unsigned NOT NULL,
  `building` varchar(100) NOT NULL,
  PRIMARY KEY (`grid_id`,`building`),
  KEY `idx_building` (`building`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `grid_staff` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `grid_id` int unsigned NOT NULL,
  `user_id` int unsigned NOT NULL,
  `is_leader` tinyint(1) NOT NULL DEFAULT 0,
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  UNIQUE KEY `uk_grid_staff_grid_user` (`grid_id`,`user_id`),
  KEY `idx_user_id` (`user_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `disputes` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `title` varchar(200) NOT NULL DEFAULT '',
  `category` varchar(32) DEFAULT '矛盾调解',
  `status` varchar(16) DEFAULT '待处理' COMMENT '待处理/处理中 为未结',
  `household_id` int unsigned DEFAULT NULL,
  `resident_id` int unsigned DEFAULT NULL,
  `grid_id` int unsigned DEFAULT NULL,
  `contact_name` varchar(64) DEFAULT '',
  `contact_phone` varchar(32) DEFAULT '',
  `content` text,
  `result` text,
  `handler_name` varchar(64) DEFAULT '',
  `user_id` int unsigned DEFAULT NULL,
  `occur_date` date DEFAULT NULL,
  `close_date` date DEFAULT NULL,
  `remark` varchar(500) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_status` (`status`),
  KEY `idx_household_id` (`household_id`),
  KEY `idx_grid_id` (`grid_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

-- ---------------------------------------------------------------------------
-- Benefit history, farm-subsidy comparison rows, one-card accounts
-- ---------------------------------------------------------------------------

CREATE TABLE `resident_benefits` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `resident_id` int unsigned DEFAULT NULL,
  `household_id` int unsigned DEFAULT NULL,
  `id_card` varchar(32) DEFAULT '',
  `name` varchar(64) DEFAULT '',
  `benefit_type` varchar(32) DEFAULT '' COMMENT 'dibao/tekun/farm_subsidy/...',
  `benefit_label` varchar(64) DEFAULT '',
  `category` varchar(100) DEFAULT '',
  `amount` decimal(12,2) DEFAULT NULL,
  `unit` varchar(16) DEFAULT '',
  `start_date` date DEFAULT NULL,
  `end_date` date DEFAULT NULL COMMENT '空=享受中',
  `year` int DEFAULT NULL,
  `source` varchar(16) DEFAULT '' COMMENT 'import/manual/system',
  `source_ref` varchar(100) DEFAULT '' COMMENT '表名:行id',
  `remark` varchar(500) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_resident_id` (`resident_id`),
  KEY `idx_household_id` (`household_id`),
  KEY `idx_id_card` (`id_card`),
  KEY `idx_type_end` (`benefit_type`,`end_date`),
  KEY `idx_source_ref` (`source_ref`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `farm_subsidies` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `household_id` int unsigned DEFAULT NULL,
  `year` int DEFAULT NULL,
  `village` varchar(64) DEFAULT '',
  `group_name` varchar(64) DEFAULT '',
  `household_name` varchar(64) DEFAULT '',
  `id_card` varchar(32) DEFAULT '',
  `phone` varchar(32) DEFAULT '',
  `land_area` decimal(16,6) DEFAULT 0,
  `planter_name` varchar(64) DEFAULT '',
  `plant_area` decimal(16,6) DEFAULT 0,
  `early_rice` decimal(16,6) DEFAULT 0 COMMENT '早稻',
  `middle_rice` decimal(16,6) DEFAULT 0 COMMENT '中稻',
  `late_rice` decimal(16,6) DEFAULT 0 COMMENT '晚稻',
  `ratoon_rice` decimal(16,6) DEFAULT 0 COMMENT '再生稻',
  `subsidy_amount` decimal(12,2) DEFAULT '0.00',
  `remark` varchar(500) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_id_card_year` (`id_card`,`year`),
  KEY `idx_year` (`year`),
  KEY `idx_household_id` (`household_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;

CREATE TABLE `head_onecards` (
  `id` int unsigned NOT NULL AUTO_INCREMENT,
  `household_id` int unsigned DEFAULT NULL,
  `resident_id` int unsigned DEFAULT NULL,
  `group_name` varchar(64) DEFAULT '',
  `head_name` varchar(64) NOT NULL DEFAULT '',
  `id_card` varchar(32) DEFAULT '',
  `phone` varchar(32) DEFAULT '',
  `card_no` varchar(64) DEFAULT '' COMMENT '与 bank_account 相同',
  `bank_name` varchar(100) DEFAULT '' COMMENT '开户行',
  `bank_account` varchar(64) DEFAULT '',
  `issue_date` date DEFAULT NULL COMMENT '旧字段，不再使用',
  `status` varchar(16) DEFAULT '正常' COMMENT '正常/未登记/挂失/注销',
  `remark` varchar(500) DEFAULT '',
  `created_at` datetime DEFAULT CURRENT_TIMESTAMP,
  `updated_at` datetime DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  PRIMARY KEY (`id`),
  KEY `idx_hoc_resident` (`resident_id`),
  KEY `idx_household_id` (`household_id`),
  KEY `idx_id_card` (`id_card`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;
